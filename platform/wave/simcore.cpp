// The simulated card's state: scenario installation, environment loading,
// fault injection, the call log and the callback-discipline check.
#include "platform/wave/simstate.h"

#include "platform/threadmsg.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pk {

namespace {

// Holds the simulated card's shared state and decides which scenario it runs. A scenario comes
// from pkWaveSimConfigure, from the file named by PK_WAVE_SCENARIO or from the built-in default,
// and simApply installs it and resets the state derived from it. Device calls load it through
// simEnsureLoaded, then ask simFault for an injected error and report through simLog. The scenario
// and devices are under st.m, the log under logM; where both are needed, st.m is taken first. This
// flag is per thread, so it marks only the thread that is inside a callback.
thread_local bool inCallback = false;

// Every channel starts at full volume, 65535, and the curve runs from 0 at 0 to full at 100.
PkWaveSimSource makeSource(const char* name, uint32_t type, uint16_t channels, double full) {
    PkWaveSimSource s;
    s.name = name;
    s.componentType = type;
    s.channels = channels;
    s.volume.assign(channels, 65535);
    s.curve = {{0, 0}, {100, full}};
    return s;
}

// Binary mode keeps the bytes as they are, so a later comparison with the stored text is exact. An
// empty file counts as read; only a failed open returns false.
bool readFile(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

}  // namespace

SimState& simState() {
    // Never destroyed: driver threads may still run while the process exits.
    static SimState* state = new SimState;
    return *state;
}

std::string simHex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Replaces the sources, lists and mixer presence and leaves the scenario's other fields alone. The
// names differ in source order, in whether a selection list exists and in what it selects;
// "disagree" has two lists that select different sources. An unknown name returns false.
bool pkWaveSimSetTopology(PkWaveSimScenario& sc, const std::string& name) {
    const uint32_t mic = PK_MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    const uint32_t line = PK_MIXERLINE_COMPONENTTYPE_SRC_LINE;
    sc.mixerPresent = true;
    sc.sources.clear();
    sc.lists.clear();
    PkWaveSimList mux{PK_MIXERCONTROL_CONTROLTYPE_MUX, true, "Microphone"};
    if (name == "mux") {
        sc.sources = {makeSource("Microphone", mic, 1, 31000), makeSource("Line In", line, 2, 31000)};
        sc.lists = {mux};
    } else if (name == "single") {
        sc.sources = {makeSource("Microphone", mic, 1, 31000)};
    } else if (name == "two") {
        sc.sources = {makeSource("Microphone", mic, 1, 31000), makeSource("Line In", line, 2, 31000)};
    } else if (name == "stereo") {
        sc.sources = {makeSource("Line In", line, 2, 31000), makeSource("Microphone", mic, 1, 31000)};
        mux.selected = "Line In";
        sc.lists = {mux};
    } else if (name == "disagree") {
        sc.sources = {makeSource("Microphone", mic, 1, 31000), makeSource("Line In", line, 2, 31000)};
        sc.lists = {mux, {PK_MIXERCONTROL_CONTROLTYPE_MIXER, true, "Line In"}};
    } else if (name == "none") {
        sc.mixerPresent = false;
    } else {
        return false;
    }
    return true;
}

PkWaveSimScenario pkWaveSimDefaultScenario() {
    PkWaveSimScenario sc;
    sc.in.resize(1);
    sc.out.resize(1);
    pkWaveSimSetTopology(sc, "mux");
    return sc;
}

// The caller holds st.m. Volumes, rising flags and fault counters are sized from the new scenario,
// so they must be rebuilt together with it, or their indexes would no longer fit.
void simApply(SimState& st, const PkWaveSimScenario& scenario) {
    st.scenario = scenario;
    // Unnamed devices are numbered from 0: an unnamed first input becomes "Sim Wave In 0".
    for (size_t i = 0; i < st.scenario.in.size(); ++i)
        if (st.scenario.in[i].name.empty()) st.scenario.in[i].name = "Sim Wave In " + std::to_string(i);
    for (size_t i = 0; i < st.scenario.out.size(); ++i)
        if (st.scenario.out[i].name.empty()) st.scenario.out[i].name = "Sim Wave Out " + std::to_string(i);
    st.outVolume.assign(st.scenario.out.size(), 0xFFFFFFFFu);
    st.rising.clear();
    for (auto& s : st.scenario.sources) {
        if (s.channels == 0) s.channels = 1;
        // Missing channels repeat the last given volume, so two channels with only 40000 listed
        // get 40000 twice; surplus values are cut off.
        s.volume.resize(s.channels, s.volume.empty() ? 65535 : s.volume.back());
        st.rising.emplace_back(s.channels, false);
    }
    st.faultCalls.assign(st.scenario.faults.size(), 0);
    pkTestSetQueueLimit(st.scenario.postQueueLimit);
    std::lock_guard<std::mutex> lk(st.logM);
    // The log file is reopened only when its path changes, and in append mode, so earlier lines
    // survive a scenario change.
    if (st.logFilePath != st.scenario.logPath) {
        if (st.logFile) std::fclose(st.logFile);
        st.logFile = nullptr;
        st.logFilePath = st.scenario.logPath;
        if (!st.logFilePath.empty()) st.logFile = std::fopen(st.logFilePath.c_str(), "a");
    }
}

namespace {

// A scenario file that cannot be read or parsed leaves a card without
// devices or mixer, so that a run set up wrongly fails instead of quietly
// using the default card. The reason goes to standard error and the log.
PkWaveSimScenario brokenScenario(const std::string& path, const std::string& why) {
    std::string line = "scenario error: " + path + ": " + why;
    std::fprintf(stderr, "%s\n", line.c_str());
    simLog(line);
    PkWaveSimScenario sc;
    sc.mixerPresent = false;
    return sc;
}

}  // namespace

// Loads once, and with reload set looks at the file again. A scenario set by pkWaveSimConfigure is
// never replaced here, and neither is a loaded one while devices are open, since they were opened
// against it.
void simEnsureLoaded(bool reload) {
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    if (st.configured || (st.loaded && (!reload || !st.devices.empty()))) return;
    const char* path = std::getenv("PK_WAVE_SCENARIO");
    if (path == nullptr || *path == 0) {
        if (!st.loaded) simApply(st, pkWaveSimDefaultScenario());
        st.loaded = true;
        return;
    }
    std::string text;
    bool haveFile = readFile(path, text);
    // An unchanged file is not applied again, as that would reset volumes and fault counters. The
    // next line does the same for a file that still cannot be read, which also avoids repeating
    // the error message.
    if (st.loaded && haveFile && text == st.envText) return;
    if (st.loaded && !haveFile && st.envUnreadable) return;
    PkWaveSimScenario sc;
    std::string error;
    if (!haveFile)
        sc = brokenScenario(path, "cannot be read");
    else if (!pkWaveSimParse(text, sc, error))
        sc = brokenScenario(path, error);
    st.envText = haveFile ? text : std::string();
    st.envUnreadable = !haveFile;
    simApply(st, sc);
    st.loaded = true;
}

// Refused while a device is open. Once it succeeds, the environment variable is no longer
// consulted.
bool pkWaveSimConfigure(const PkWaveSimScenario& scenario) {
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    if (!st.devices.empty()) return false;
    simApply(st, scenario);
    st.configured = true;
    st.loaded = true;
    return true;
}

// Call with st.m held, because it advances the counters. With after 1 and times 2, the first call
// passes, the second and third fail, and the fourth passes. Checking seen >= after first keeps the
// unsigned subtraction from wrapping. An entry that fires ends the search, so later entries for
// the same call do not count that one.
PkMmResult simFault(SimState& st, const char* call) {
    for (size_t i = 0; i < st.scenario.faults.size(); ++i) {
        const PkWaveSimFault& f = st.scenario.faults[i];
        if (f.call != call) continue;
        uint32_t seen = st.faultCalls[i]++;
        if (seen >= f.after && seen - f.after < f.times) return f.result;
    }
    return PK_MMSYSERR_NOERROR;
}

// Takes only logM, so it may be called with st.m held. Each line is flushed at once and so is in
// the file even if the process aborts next.
void simLog(const std::string& line) {
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.logM);
    st.log.push_back(line);
    if (st.logFile) {
        std::fputs(line.c_str(), st.logFile);
        std::fputc('\n', st.logFile);
        std::fflush(st.logFile);
    }
}

std::vector<std::string> pkWaveSimLog() {
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.logM);
    return st.log;
}

void pkWaveSimClearLog() {
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.logM);
    st.log.clear();
}

// Callers test this before taking any lock. Debug builds stop at the offending call; with NDEBUG
// it returns true and the caller reports an error.
bool simReentered(const char* call) {
    if (!inCallback) return false;
    simLog(std::string("reentered ") + call + " from a driver callback");
#ifndef NDEBUG
    std::abort();
#endif
    return true;
}

void simSetInCallback(bool inside) { inCallback = inside; }

uint32_t pkWaveSimOutVolume(uint32_t deviceId) {
    simEnsureLoaded(false);
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    return deviceId < st.outVolume.size() ? st.outVolume[deviceId] : 0;
}

// An unknown source or channel gives 0, the same as a volume that is really 0.
uint32_t pkWaveSimSourceVolume(size_t source, uint32_t channel) {
    simEnsureLoaded(false);
    SimState& st = simState();
    std::lock_guard<std::mutex> lk(st.m);
    if (source >= st.scenario.sources.size()) return 0;
    const auto& v = st.scenario.sources[source].volume;
    return channel < v.size() ? v[channel] : 0;
}

}  // namespace pk
