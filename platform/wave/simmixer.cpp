// The simulated mixer: one mixer (number 0) serving every wave-in device,
// an optional speakers destination with a wave source, and the wave-in
// destination with the scenario's sources, their volume controls and the
// destination's list controls.
#include "platform/wave/simstate.h"

#include <algorithm>
#include <cstring>

using namespace pk;

namespace {

// The parser's index limit of 255 keeps these ranges apart: list i gets 0x100 + i, at most 0x1FF,
// and the volume of source s gets 0x200 + s, at most 0x2FF, just below the speaker volume.
constexpr uint32_t kListControlBase = 0x100;
constexpr uint32_t kSourceVolumeBase = 0x200;
constexpr uint32_t kSpeakerVolume = 0x300;
constexpr uint32_t kWaveInChannels = 2;

// Describes one control, rebuilt from the scenario on each request and not stored between calls.
// The push_back calls fill it by position, so the field order matters.
struct Ctl {
    uint32_t id = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t items = 0;
    uint32_t channels = 1;  // of the line
    // At most one of source and list is set. With both at -1 the control is the speaker volume,
    // which has no stored state behind it.
    int source = -1;        // wave-in source of a volume control
    int list = -1;          // index of a list control
    std::string name;
};

// The wave-in destination exists in either case. Turning speakers on gives number 0 to the
// speakers and moves wave-in to number 1, so its line ids change too.
uint32_t destinationCount(const SimState& st) { return st.scenario.speakers ? 2 : 1; }
uint32_t waveInDestination(const SimState& st) { return st.scenario.speakers ? 1 : 0; }
// A destination line has 0xFFFF in its high word, while a source line has its destination number
// there. With speakers on, wave-in is 0xFFFF0001 and its third source is 0x00010002.
uint32_t destinationLineId(uint32_t d) { return 0xFFFF0000u | d; }
uint32_t sourceLineId(uint32_t d, uint32_t s) { return (d << 16) | s; }

// Cuts the text to size - 1 bytes, and the zeroed buffer supplies the terminator. The size must be
// at least 1, since size - 1 would wrap at zero.
void copyText(char* out, size_t size, const std::string& text) {
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

// Derives a line's controls from its id alone. An unknown id and a line without controls both give
// an empty vector, so a caller that must tell them apart has to ask findLine as well.
std::vector<Ctl> controlsOf(const SimState& st, uint32_t lineId) {
    std::vector<Ctl> out;
    const auto& sc = st.scenario;
    const uint32_t win = waveInDestination(st);
    if (lineId == destinationLineId(win)) {
        for (size_t i = 0; i < sc.lists.size(); ++i) {
            const PkWaveSimList& l = sc.lists[i];
            // The list has one item per wave-in source, so adding a source also changes the item
            // count that callers must pass for this control.
            uint32_t flags = PK_MIXERCONTROL_CONTROLF_MULTIPLE | (l.uniform ? PK_MIXERCONTROL_CONTROLF_UNIFORM : 0u);
            out.push_back({kListControlBase + static_cast<uint32_t>(i), l.type, flags,
                           static_cast<uint32_t>(sc.sources.size()), kWaveInChannels, -1, static_cast<int>(i),
                           "Recording Source"});
        }
    } else if (sc.speakers && lineId == sourceLineId(0, 0)) {
        // The speakers test above is needed because line id 0 is ambiguous: it is the speakers'
        // wave source when speakers are on, and the first wave-in source when they are off.
        out.push_back({kSpeakerVolume, PK_MIXERCONTROL_CONTROLTYPE_VOLUME, 0, 0, 2, -1, -1, "Wave Volume"});
    } else if ((lineId >> 16) == win && (lineId & 0xFFFF) < sc.sources.size()) {
        size_t s = lineId & 0xFFFF;
        const PkWaveSimSource& src = sc.sources[s];
        if (src.volumeControl) {
            // A source with one channel is uniform whatever the scenario says, as there is no
            // second channel that could differ.
            uint32_t flags = (src.uniform || src.channels == 1) ? PK_MIXERCONTROL_CONTROLF_UNIFORM : 0u;
            out.push_back({kSourceVolumeBase + static_cast<uint32_t>(s), PK_MIXERCONTROL_CONTROLTYPE_VOLUME, flags, 0,
                           src.channels, static_cast<int>(s), -1, src.name + " Volume"});
        }
    }
    return out;
}

// Rebuilds the controls of the wave-in destination, the speakers' wave source and each wave-in
// source until the id matches. The speakers destination is left out because controlsOf gives it no
// controls. On a miss, out stays as it was.
bool findControl(const SimState& st, uint32_t id, Ctl& out) {
    std::vector<uint32_t> lines{destinationLineId(waveInDestination(st))};
    if (st.scenario.speakers) lines.push_back(sourceLineId(0, 0));
    for (size_t s = 0; s < st.scenario.sources.size(); ++s)
        lines.push_back(sourceLineId(waveInDestination(st), static_cast<uint32_t>(s)));
    for (uint32_t line : lines)
        for (const Ctl& c : controlsOf(st, line))
            if (c.id == id) {
                out = c;
                return true;
            }
    return false;
}

// Checks the object argument: mixer 0, or an open wave-in handle.
PkMmResult checkObject(SimState& st, uint32_t object, uint32_t flags) {
    uint32_t kind = flags & PK_MIXER_OBJECTF_MASK;
    if (kind == PK_MIXER_OBJECTF_HWAVEIN) {
        // The handle is checked before the mixer, so an unknown handle is reported as such even
        // when the scenario has no mixer.
        if (!simFindDevice(st, object, true)) return PK_MMSYSERR_INVALHANDLE;
        return st.scenario.mixerPresent ? PK_MMSYSERR_NOERROR : PK_MMSYSERR_NODRIVER;
    }
    if (kind != PK_MIXER_OBJECTF_MIXER) return PK_MMSYSERR_INVALFLAG;
    return st.scenario.mixerPresent && object == 0 ? PK_MMSYSERR_NOERROR : PK_MMSYSERR_BADDEVICEID;
}

// A negative s asks for the destination itself, and zero or more asks for that source of it. The
// false result past the last source is also what ends the loop in findLine.
bool fillLine(const SimState& st, uint32_t d, int s, PkMixerLine& line) {
    const auto& sc = st.scenario;
    if (d >= destinationCount(st)) return false;
    const bool win = d == waveInDestination(st);
    line.destination = d;
    line.lineFlags = 1;
    if (s < 0) {
        line.source = 0;
        line.lineId = destinationLineId(d);
        line.componentType = win ? PK_MIXERLINE_COMPONENTTYPE_DST_WAVEIN : PK_MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        line.channels = win ? kWaveInChannels : 2;
        line.connections = win ? static_cast<uint32_t>(sc.sources.size()) : 1;
        copyText(line.name, sizeof line.name, win ? "Recording Control" : "Volume Control");
    } else {
        // The speakers destination has exactly one source, so there only s = 0 passes.
        if (static_cast<size_t>(s) >= (win ? sc.sources.size() : 1)) return false;
        line.source = static_cast<uint32_t>(s);
        line.lineId = sourceLineId(d, line.source);
        line.componentType = win ? sc.sources[s].componentType : PK_MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
        line.channels = win ? sc.sources[s].channels : 2;
        line.connections = 0;
        copyText(line.name, sizeof line.name, win ? sc.sources[s].name : "Wave");
    }
    // Needs lineId to be set already. This is also the count that readLineControls demands when
    // all controls of the line are requested.
    line.controls = static_cast<uint32_t>(controlsOf(st, line.lineId).size());
    // Copies from the name just written, so a long name may be cut twice, first to the long field
    // and then to the short one.
    copyText(line.shortName, sizeof line.shortName, line.name);
    return true;
}

// Walks every destination and its sources for the line with the id.
bool findLine(const SimState& st, uint32_t id, PkMixerLine& found) {
    for (uint32_t d = 0; d < destinationCount(st); ++d) {
        PkMixerLine probe{};
        // Starts at -1 to try the destination before its sources. With two sources, s runs through
        // -1, 0 and 1, and fillLine ends the loop at 2. The probe keeps the caller's line
        // unchanged when no id matches.
        for (int s = -1; fillLine(st, d, s, probe); ++s)
            if (probe.lineId == id) {
                found = probe;
                return true;
            }
    }
    return false;
}

void fillControl(const SimState& st, const Ctl& c, PkMixerControl& out) {
    std::memset(&out, 0, sizeof out);
    out.controlId = c.id;
    out.controlType = c.type;
    out.controlFlags = c.flags;
    out.multipleItems = c.items;
    copyText(out.name, sizeof out.name, c.name);
    copyText(out.shortName, sizeof out.shortName, c.name);
    out.minimum = 0;
    // A list's values are item indexes, so five items give a maximum of 4. The inner test stops an
    // empty list from wrapping to a huge maximum.
    out.maximum = c.list >= 0 ? (c.items ? c.items - 1 : 0) : 65535;
    uint32_t q = st.scenario.quantiseSteps;
    // A quantise setting of 0 or 1 means no coarse steps and reports the full 65536. For a list,
    // the step count is its number of items.
    out.steps = c.list >= 0 ? c.items : (q >= 2 ? q : 65536);
}

// Accepts one value for all channels or one for each: a stereo control takes 1 or 2 and refuses 3.
// Success leaves r alone, so the caller must pass it in as zero.
uint32_t detailChannels(const Ctl& c, uint32_t asked, PkMmResult& r) {
    if (asked == 1 || asked == c.channels) return asked;
    r = PK_MMSYSERR_INVALPARAM;
    return 0;
}

PkMmResult getListDetails(const SimState& st, const Ctl& c, PkMixerControlDetails& d, uint32_t query) {
    PkMmResult r = PK_MMSYSERR_NOERROR;
    uint32_t ch = detailChannels(c, d.channels, r);
    if (r || d.multipleItems != c.items) return PK_MMSYSERR_INVALPARAM;
    const auto& sources = st.scenario.sources;
    const std::string& selected = st.scenario.lists[c.list].selected;
    for (uint32_t i = 0; i < c.items; ++i)
        for (uint32_t k = 0; k < ch; ++k) {
            // Entries are grouped by item, then by channel. With two channels, item 3 on channel 1
            // is entry 3 * 2 + 1 = 7, so the buffer must hold items times channels entries.
            size_t at = static_cast<size_t>(i) * ch + k;
            if (query == PK_MIXER_GETCONTROLDETAILSF_LISTTEXT) {
                // The size is the same for the whole call, so a wrong one is caught on the first
                // pass, before anything is written.
                if (d.detailSize != sizeof(PkMixerDetailsListText)) return PK_MMSYSERR_INVALPARAM;
                auto* t = static_cast<PkMixerDetailsListText*>(d.details) + at;
                // Carries the source's line id, which lets the caller go from a list item to that
                // source's line and its volume control.
                t->param1 = sourceLineId(waveInDestination(st), i);
                t->param2 = sources[i].componentType;
                copyText(t->name, sizeof t->name, sources[i].name);
            } else {
                if (d.detailSize != sizeof(PkMixerDetailsBoolean)) return PK_MMSYSERR_INVALPARAM;
                // The selection is stored as a source name, not as an index, so sources sharing a
                // name read as selected together. Each channel gets the same value.
                static_cast<PkMixerDetailsBoolean*>(d.details)[at].value = sources[i].name == selected ? 1 : 0;
            }
        }
    return PK_MMSYSERR_NOERROR;
}

PkMmResult getVolumeDetails(const SimState& st, const Ctl& c, PkMixerControlDetails& d) {
    PkMmResult r = PK_MMSYSERR_NOERROR;
    uint32_t ch = detailChannels(c, d.channels, r);
    if (r || d.multipleItems != 0 || d.detailSize != sizeof(PkMixerDetailsUnsigned)) return PK_MMSYSERR_INVALPARAM;
    auto* v = static_cast<PkMixerDetailsUnsigned*>(d.details);
    // A caller asking for one channel of a stereo source gets the first channel's volume, not an
    // average. The speaker volume reads as a constant 65535.
    for (uint32_t k = 0; k < ch; ++k) v[k].value = c.source >= 0 ? st.scenario.sources[c.source].volume[k] : 65535;
    return PK_MMSYSERR_NOERROR;
}

// Returns the requested values as text for the log line and reports the outcome through r. The
// text is empty when the shape of the request is wrong.
std::string setVolume(SimState& st, const Ctl& c, const PkMixerControlDetails& d, PkMmResult& r) {
    uint32_t ch = detailChannels(c, d.channels, r);
    if (r || d.multipleItems != 0 || d.detailSize != sizeof(PkMixerDetailsUnsigned)) {
        r = PK_MMSYSERR_INVALPARAM;
        return "";
    }
    const auto* v = static_cast<const PkMixerDetailsUnsigned*>(d.details);
    std::string values;
    for (uint32_t k = 0; k < ch; ++k) {
        values += (k ? "," : "") + std::to_string(v[k].value);
        // The loop goes on after a bad value so that the log shows all of them. No volume is
        // applied unless every value is in range.
        if (v[k].value > 65535) r = PK_MIXERR_INVALVALUE;
    }
    // Valid speaker volume values are accepted and logged but not stored, so a later read still
    // gives 65535.
    if (r || c.source < 0) return values;
    PkWaveSimSource& src = st.scenario.sources[c.source];
    // A single value is spread over all channels of the source. Otherwise ch equals src.channels,
    // because the control was built from this source, and k stays inside the caller's array.
    for (uint32_t k = 0; k < src.channels; ++k) simSetSourceVolume(st, c.source, k, v[ch == 1 ? 0 : k].value);
    return values;
}

std::string setList(SimState& st, const Ctl& c, const PkMixerControlDetails& d, PkMmResult& r) {
    uint32_t ch = detailChannels(c, d.channels, r);
    if (r || d.multipleItems != c.items || d.detailSize != sizeof(PkMixerDetailsBoolean)) {
        r = PK_MMSYSERR_INVALPARAM;
        return "";
    }
    const auto* v = static_cast<const PkMixerDetailsBoolean*>(d.details);
    std::string selected;
    // Takes the first item that is set and looks only at its first channel. With two channels, the
    // values 0,0,1,1,1,1 select item 1 and ignore item 2.
    for (uint32_t i = 0; i < c.items && selected.empty(); ++i)
        if (v[static_cast<size_t>(i) * ch].value) selected = st.scenario.sources[i].name;
    // When no item is set, this clears the selection instead of keeping the old one.
    st.scenario.lists[c.list].selected = selected;
    return "select=" + selected;
}

}  // namespace

PkMmResult pkMixerGetID(uint32_t object, uint32_t* mixerId, uint32_t flags) {
    if (simReentered("mixerGetID")) return PK_MMSYSERR_ERROR;
    simEnsureLoaded(false);
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    // Only a wave-in handle is accepted here; the mixer number form is refused as a bad flag.
    PkMmResult r = (flags & PK_MIXER_OBJECTF_MASK) == PK_MIXER_OBJECTF_HWAVEIN ? checkObject(st, object, flags)
                                                                               : PK_MMSYSERR_INVALFLAG;
    // The injected fault is asked for after the object check and before the pointer check. A bad
    // handle therefore keeps its own error, while a fault hides a null pointer. The other calls
    // keep this order.
    if (!r) r = simFault(st, "mixerGetID");
    if (!r && !mixerId) r = PK_MMSYSERR_INVALPARAM;
    if (!r) *mixerId = 0;
    simLog("mixerGetID h=" + std::to_string(object) + " -> " + std::to_string(r));
    return r;
}

static PkMmResult readDevCaps(uint32_t mixerId, PkMixerCaps* caps) {
    simEnsureLoaded(false);
    SimState& st = simState();
    // The lock ends with this function, so the public wrapper writes its log line without holding
    // it. The other read helpers work the same way.
    std::lock_guard<std::mutex> lk(st.m);
    PkMmResult r = checkObject(st, mixerId, PK_MIXER_OBJECTF_MIXER);
    if (!r) r = simFault(st, "mixerGetDevCaps");
    if (!r && !caps) r = PK_MMSYSERR_INVALPARAM;
    if (r) return r;
    std::memset(caps, 0, sizeof *caps);
    caps->manufacturerId = 1;
    caps->productId = 1;
    caps->driverVersion = 0x0100;
    copyText(caps->productName, sizeof caps->productName, "Sim Mixer");
    caps->destinations = destinationCount(st);
    return PK_MMSYSERR_NOERROR;
}

static PkMmResult readLineInfo(uint32_t object, PkMixerLine* line, uint32_t flags) {
    simEnsureLoaded(false);
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    PkMmResult r = checkObject(st, object, flags);
    if (!r) r = simFault(st, "mixerGetLineInfo");
    if (!r && !line) r = PK_MMSYSERR_INVALPARAM;
    if (r) return r;
    // The caller's structure is both question and answer: each query reads its key field from it,
    // and fillLine then overwrites that field.
    switch (flags & PK_MIXER_GETLINEINFOF_QUERYMASK) {
    case PK_MIXER_GETLINEINFOF_DESTINATION:
        return fillLine(st, line->destination, -1, *line) ? 0 : PK_MMSYSERR_INVALPARAM;
    case PK_MIXER_GETLINEINFOF_SOURCE:
        return fillLine(st, line->destination, static_cast<int>(line->source), *line) ? 0 : PK_MMSYSERR_INVALPARAM;
    case PK_MIXER_GETLINEINFOF_COMPONENTTYPE: {
        // Saved first because each fillLine call below replaces componentType with that of the
        // destination tried. Only destinations are searched, so a source's type ends in an invalid
        // line error.
        uint32_t type = line->componentType;
        for (uint32_t d = 0; d < destinationCount(st); ++d)
            if (fillLine(st, d, -1, *line) && line->componentType == type) return PK_MMSYSERR_NOERROR;
        return PK_MIXERR_INVALLINE;
    }
    case PK_MIXER_GETLINEINFOF_LINEID:
        return findLine(st, line->lineId, *line) ? PK_MMSYSERR_NOERROR : PK_MIXERR_INVALLINE;
    default: return PK_MMSYSERR_INVALFLAG;
    }
}

static PkMmResult readLineControls(uint32_t object, PkMixerLineControls* lc, uint32_t flags) {
    simEnsureLoaded(false);
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    PkMmResult r = checkObject(st, object, flags);
    if (!r) r = simFault(st, "mixerGetLineControls");
    if (!r && (!lc || !lc->controls || lc->controlSize < sizeof(PkMixerControl))) r = PK_MMSYSERR_INVALPARAM;
    if (r) return r;
    const uint32_t query = flags & PK_MIXER_GETLINECONTROLSF_QUERYMASK;
    if (query == PK_MIXER_GETLINECONTROLSF_ONEBYID) {
        // The control id is enough to find the control, so this query runs before the line lookup
        // and ignores lineId.
        Ctl c;
        if (!findControl(st, lc->controlIdOrType, c)) return PK_MIXERR_INVALCONTROL;
        fillControl(st, c, lc->controls[0]);
        return PK_MMSYSERR_NOERROR;
    }
    PkMixerLine known{};
    // Separates an unknown line from a line that has no controls, which controlsOf cannot do. The
    // filled line itself is not used.
    if (!findLine(st, lc->lineId, known)) return PK_MIXERR_INVALLINE;
    std::vector<Ctl> all = controlsOf(st, lc->lineId);
    if (query == PK_MIXER_GETLINECONTROLSF_ALL) {
        // The count must match exactly, neither more nor less, so callers read it from the line
        // information first.
        if (lc->count != all.size()) return PK_MMSYSERR_INVALPARAM;
        for (size_t i = 0; i < all.size(); ++i) fillControl(st, all[i], lc->controls[i]);
        return PK_MMSYSERR_NOERROR;
    }
    if (query != PK_MIXER_GETLINECONTROLSF_ONEBYTYPE) return PK_MMSYSERR_INVALFLAG;
    // Returns the first match in the order of controlsOf, so with two lists of the same type the
    // later one is reachable only by id or by asking for all.
    for (const Ctl& c : all)
        if (c.type == lc->controlIdOrType) {
            fillControl(st, c, lc->controls[0]);
            return PK_MMSYSERR_NOERROR;
        }
    return PK_MIXERR_INVALCONTROL;
}

static PkMmResult readControlDetails(uint32_t object, PkMixerControlDetails* d, uint32_t flags) {
    simEnsureLoaded(false);
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    PkMmResult r = checkObject(st, object, flags);
    if (!r) r = simFault(st, "mixerGetControlDetails");
    if (!r && (!d || !d->details)) r = PK_MMSYSERR_INVALPARAM;
    if (r) return r;
    Ctl c;
    if (!findControl(st, d->controlId, c)) return PK_MIXERR_INVALCONTROL;
    const uint32_t query = flags & PK_MIXER_DETAILSF_QUERYMASK;
    // Lists branch off before the query check because they also answer a request for item texts,
    // while a volume control has only values.
    if (c.list >= 0) return getListDetails(st, c, *d, query);
    if (query != PK_MIXER_GETCONTROLDETAILSF_VALUE) return PK_MMSYSERR_INVALFLAG;
    return getVolumeDetails(st, c, *d);
}

PkMmResult pkMixerSetControlDetails(uint32_t object, const PkMixerControlDetails* d, uint32_t flags) {
    if (simReentered("mixerSetControlDetails")) return PK_MMSYSERR_ERROR;
    simEnsureLoaded(false);
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    PkMmResult r = checkObject(st, object, flags);
    if (!r) r = simFault(st, "mixerSetControlDetails");
    if (!r && (!d || !d->details)) r = PK_MMSYSERR_INVALPARAM;
    // Built before the outcome is known, so failed calls are logged too. A null argument is logged
    // as control 0.
    std::string line = "mixerSetControlDetails control=" + simHex(d ? d->controlId : 0);
    Ctl c;
    if (!r && !findControl(st, d->controlId, c)) r = PK_MIXERR_INVALCONTROL;
    // Both setters change r through the reference, so the result may be added to the log text only
    // after this block.
    if (!r) {
        if (c.list >= 0)
            line += " " + setList(st, c, *d, r);
        else
            line += " source=" + (c.source >= 0 ? st.scenario.sources[c.source].name : std::string("Wave")) +
                    " values=" + setVolume(st, c, *d, r);
    }
    simLog(line + " -> " + std::to_string(r));
    return r;
}

// The reads, logged and guarded against calls from driver callbacks.
PkMmResult pkMixerGetDevCaps(uint32_t mixerId, PkMixerCaps* caps) {
    // A refused nested call returns before the helper takes the lock, and it adds no log line
    // here. The other read wrappers do the same.
    if (simReentered("mixerGetDevCaps")) return PK_MMSYSERR_ERROR;
    PkMmResult r = readDevCaps(mixerId, caps);
    simLog("mixerGetDevCaps id=" + std::to_string(mixerId) + " -> " + std::to_string(r));
    return r;
}

PkMmResult pkMixerGetLineInfo(uint32_t object, PkMixerLine* line, uint32_t flags) {
    if (simReentered("mixerGetLineInfo")) return PK_MMSYSERR_ERROR;
    PkMmResult r = readLineInfo(object, line, flags);
    simLog("mixerGetLineInfo object=" + std::to_string(object) + " flags=" + simHex(flags) + " -> " +
           std::to_string(r));
    return r;
}

PkMmResult pkMixerGetLineControls(uint32_t object, PkMixerLineControls* controls, uint32_t flags) {
    if (simReentered("mixerGetLineControls")) return PK_MMSYSERR_ERROR;
    PkMmResult r = readLineControls(object, controls, flags);
    simLog("mixerGetLineControls object=" + std::to_string(object) + " flags=" + simHex(flags) + " -> " +
           std::to_string(r));
    return r;
}

PkMmResult pkMixerGetControlDetails(uint32_t object, PkMixerControlDetails* details, uint32_t flags) {
    if (simReentered("mixerGetControlDetails")) return PK_MMSYSERR_ERROR;
    PkMmResult r = readControlDetails(object, details, flags);
    // The helper has already turned a null pointer into an error result, but the log line still
    // has to be built without reading through it.
    simLog("mixerGetControlDetails control=" + simHex(details ? details->controlId : 0) + " flags=" + simHex(flags) +
           " -> " + std::to_string(r));
    return r;
}
