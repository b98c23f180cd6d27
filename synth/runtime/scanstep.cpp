// The scan move and the retry point's step across an adjacent sync node.
#include "synth/runtime/msnode.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/scans.h"

namespace plx {

using namespace plxms;

namespace {

// Reads the mark from the node's own link word, so it can be asked of a node that is not a member
// of the stream.
bool carriesMark(const ProgramInstance* instance, const void* node, int stream) {
    return (words(node)[nextLink(instance, stream)] & PLX_BOUNDARY_MARK) != 0;
}

// A node of a selected stream other than the scan stream (or one marked in
// it) stops the scan unless that stream's position may be crossed once.
bool boundaryAllows(ProgramInstance* instance) {
    InterpState* interp = instance->interp;
    const ScanPosition& scan = interp->scan;
    // The first step of a scan is exempt, so that a scan can leave its starting node whatever
    // streams that node belongs to. A strict scan starts with the flag at 0 and is checked at
    // once.
    if (interp->selectedCount == 0 || scan.firstStep != 0) return true;
    for (int i = 0; i < interp->selectedCount; ++i) {
        const int t = instance->selectedStreams[i];
        if (t >= instance->streamCount) continue;
        const bool stops = member(instance, scan.node, t) || carriesMark(instance, scan.node, t);
        if (stops && t != scan.stream && instance->crossingFlags[i] == 0) return false;
        // The permission is spent by this check, so a later stop in the same stream needs a new
        // one.
        instance->crossingFlags[i] = 0;
    }
    return true;
}

void clearCrossing(ProgramInstance* instance) {
    for (int i = 0; i < instance->interp->selectedCount; ++i) instance->crossingFlags[i] = 0;
}

}  // namespace

void* plxScanNextElement(const ProgramInstance* instance) {
    const ScanPosition& scan = instance->interp->scan;
    if (scan.node == nullptr || scan.stream >= instance->streamCount || !member(instance, scan.node, scan.stream)) {
        return nullptr;
    }
    return scan.direction != 0 ? nextOf(instance, scan.node, scan.stream) : prevOf(scan.node, scan.stream);
}

// All checks come before the first write, so a refused move leaves the scan node in place. A token
// is never a resting place: crossing one goes on to the sync node at its far end.
PlxMove plxScanMove(ProgramInstance* instance, bool crossing, bool boundaryRules) {
    ScanPosition& scan = instance->interp->scan;
    if (scan.node == nullptr) return PlxMove::Refused;
    if (boundaryRules && !boundaryAllows(instance)) return PlxMove::Refused;
    void* target = plxScanNextElement(instance);
    if (target == nullptr) return PlxMove::Refused;
    const bool token = !isSync(target);
    if (token) {
        if (!crossing) return PlxMove::Refused;
        target = scan.direction != 0 ? tokenRight(target) : tokenLeft(target);
    }
    scan.node = target;
    // From here on the boundary rules apply. The flags are cleared as well because they were
    // granted for the node just left, and the exempt first step does not use them up.
    scan.firstStep = 0;
    clearCrossing(instance);
    return token ? PlxMove::Token : PlxMove::Node;
}

bool plxScanSkipSyncs(ProgramInstance* instance, const void* target) {
    for (;;) {
        if (target != nullptr && instance->interp->scan.node == target) return true;
        void* next = plxScanNextElement(instance);
        if (next == nullptr) return false;
        if (!isSync(next)) return true;
        // Boundary rules are switched off, so selected streams cannot stop the scan between
        // adjacent sync nodes.
        if (plxScanMove(instance, false, false) == PlxMove::Refused) return false;
    }
}

// Returns 1 when the step was made, the reverse of plxScanStep.
int plxStepScanToAdjacentSync(ProgramInstance* instance) {
    return plxScanMove(instance, false, true) == PlxMove::Node ? 1 : 0;
}

}  // namespace plx
