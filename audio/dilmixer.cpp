// Record volume through the mixer: finding the selected recording source's
// volume control for a wave-in handle, and the jvqPuxAudio exports.
#include "audio/dildevice.h"

#include "audio/dilpercent.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

using audlink::dilDeviceToPercent;
using audlink::dilFindRecordControl;
using audlink::dilPercentToDevice;

namespace {

// Sets and reads the recording level through the mixer line behind a wave-in handle. Every volume
// call looks the control up again through dilFindRecordControl, so nothing is kept between calls
// and a newly selected source counts from the next call on. The lookup asks the list controls of
// the wave-in destination for the name of the selected source, then searches that destination's
// source lines for the name and takes the volume control of the match. Allocation failures are
// caught before they can cross the C exports and become DIL_ERR_NO_MEMORY.
constexpr uint32_t kByHandle = PK_MIXER_OBJECTF_HWAVEIN;

// Comparing only the class bits lets single-select and multiple-select lists both pass. A list
// with no items is refused because there would be nothing to read.
bool isListControl(const PkMixerControl& c) {
    return (c.controlType & PK_MIXERCONTROL_CT_CLASS_MASK) == PK_MIXERCONTROL_CT_CLASS_LIST &&
           (c.controlFlags & PK_MIXERCONTROL_CONTROLF_MULTIPLE) && c.multipleItems > 0;
}

// The name of the first item with value 1 (channel by channel, item by
// item); false when the control names none or cannot be read.
bool selectedItem(uint32_t waveIn, const PkMixerControl& c, uint32_t lineChannels, std::string& name) {
    // A uniform control has one setting for all channels, so it is read as a single channel.
    uint32_t channels = (c.controlFlags & PK_MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : lineChannels;
    size_t n = static_cast<size_t>(c.multipleItems) * channels;
    std::vector<PkMixerDetailsListText> texts(n);
    std::vector<PkMixerDetailsBoolean> values(n);
    // The same descriptor serves both queries; only the element size and the pointer change in
    // between. Texts and values therefore share one layout, and one index finds an item's name and
    // its state.
    PkMixerControlDetails d{c.controlId, channels, c.multipleItems, sizeof(PkMixerDetailsListText), texts.data()};
    if (pkMixerGetControlDetails(waveIn, &d, kByHandle | PK_MIXER_GETCONTROLDETAILSF_LISTTEXT)) return false;
    d.detailSize = sizeof(PkMixerDetailsBoolean);
    d.details = values.data();
    if (pkMixerGetControlDetails(waveIn, &d, kByHandle | PK_MIXER_GETCONTROLDETAILSF_VALUE)) return false;
    for (uint32_t ch = 0; ch < channels; ++ch)
        for (uint32_t i = 0; i < c.multipleItems; ++i) {
            // Items are the rows and channels the columns: with 3 items and 2 channels the arrays
            // hold 6 entries, and item 2 of channel 1 is at 2 * 2 + 1 = 5.
            size_t at = static_cast<size_t>(i) * channels + ch;
            if (values[at].value == 1) {
                // strnlen bounds the copy when the name fills its array without a terminator.
                name.assign(texts[at].name, strnlen(texts[at].name, sizeof texts[at].name));
                return true;
            }
        }
    return false;
}

// The source the wave-in destination's list controls select; the last
// control that names an item wins.
bool selectedSourceName(uint32_t waveIn, std::string& name) {
    PkMixerLine dst{};
    dst.componentType = PK_MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    // Mixer calls return nonzero on failure. A destination without controls stops here too, before
    // an empty list is requested.
    if (pkMixerGetLineInfo(waveIn, &dst, kByHandle | PK_MIXER_GETLINEINFOF_COMPONENTTYPE) || dst.controls == 0)
        return false;
    std::vector<PkMixerControl> controls(dst.controls);
    PkMixerLineControls lc{dst.lineId, 0, dst.controls, sizeof(PkMixerControl), controls.data()};
    if (pkMixerGetLineControls(waveIn, &lc, kByHandle | PK_MIXER_GETLINECONTROLSF_ALL)) return false;
    bool found = false;
    for (const PkMixerControl& c : controls) {
        std::string item;
        if (isListControl(c) && selectedItem(waveIn, c, dst.channels, item)) {
            name = item;
            found = true;
        }
    }
    // False sends findControl to its rule for destinations with a single source.
    return found;
}

// Asks for the one control of volume type on the line. The id is written only on success, so a
// line without a volume control leaves the caller's value alone.
bool sourceVolumeControl(uint32_t waveIn, const PkMixerLine& source, uint32_t* controlId) {
    PkMixerControl c{};
    PkMixerLineControls lc{source.lineId, PK_MIXERCONTROL_CONTROLTYPE_VOLUME, 1, sizeof c, &c};
    if (pkMixerGetLineControls(waveIn, &lc, kByHandle | PK_MIXER_GETLINECONTROLSF_ONEBYTYPE)) return false;
    *controlId = c.controlId;
    return true;
}

FacilityCode findControl(uint32_t waveIn, uint32_t* controlId, uint32_t* channels) {
    uint32_t mixer = 0;
    if (pkMixerGetID(waveIn, &mixer, kByHandle)) return DIL_ERR_SYSTEM;
    PkMixerCaps caps{};
    // Unreadable capabilities count as zero destinations: the search below is skipped and the
    // result is DIL_ERR_SYSTEM.
    uint32_t destinations = pkMixerGetDevCaps(mixer, &caps) ? 0 : caps.destinations;
    std::string selected;
    bool haveName = selectedSourceName(waveIn, selected);
    for (uint32_t d = 0; d < destinations; ++d) {
        PkMixerLine dst{};
        dst.destination = d;
        // An unreadable destination is passed over like one of another type, so a single failure
        // does not end the search.
        if (pkMixerGetLineInfo(waveIn, &dst, kByHandle | PK_MIXER_GETLINEINFOF_DESTINATION) ||
            dst.componentType != PK_MIXERLINE_COMPONENTTYPE_DST_WAVEIN)
            continue;
        for (uint32_t s = 0; s < dst.connections; ++s) {
            PkMixerLine src{};
            src.destination = d;
            src.source = s;
            if (pkMixerGetLineInfo(waveIn, &src, kByHandle | PK_MIXER_GETLINEINFOF_SOURCE)) continue;
            // Cut at the terminator just as selectedItem does, so that leftover bytes behind it
            // cannot spoil the comparison.
            std::string name(src.name, strnlen(src.name, sizeof src.name));
            // Without a selected name a source is accepted only if it is the sole one. With two or
            // more connections the choice would be arbitrary, so none matches.
            bool match = haveName ? name == selected : dst.connections == 1;
            // A matching source without a volume control does not end the search; later sources
            // are still tried.
            if (match && sourceVolumeControl(waveIn, src, controlId)) {
                *channels = src.channels;
                return DIL_OK;
            }
        }
    }
    return DIL_ERR_SYSTEM;
}

// The size of the vector is the channel count sent to the mixer: one element treats all channels
// as one value, otherwise there must be one element per channel of the line. The item count is 0
// because a volume control is not a list.
FacilityCode readValues(uint32_t waveIn, uint32_t controlId, std::vector<PkMixerDetailsUnsigned>& values) {
    PkMixerControlDetails d{controlId, static_cast<uint32_t>(values.size()), 0, sizeof(PkMixerDetailsUnsigned),
                            values.data()};
    return pkMixerGetControlDetails(waveIn, &d, kByHandle | PK_MIXER_GETCONTROLDETAILSF_VALUE) ? DIL_ERR_SYSTEM
                                                                                               : DIL_OK;
}

FacilityCode writeValues(uint32_t waveIn, uint32_t controlId, std::vector<PkMixerDetailsUnsigned>& values) {
    PkMixerControlDetails d{controlId, static_cast<uint32_t>(values.size()), 0, sizeof(PkMixerDetailsUnsigned),
                            values.data()};
    return pkMixerSetControlDetails(waveIn, &d, kByHandle | PK_MIXER_SETCONTROLDETAILSF_VALUE) ? DIL_ERR_SYSTEM
                                                                                               : DIL_OK;
}

FacilityCode checkPercent(int32_t percent) {
    if (percent < 0) return DIL_ERR_VOLUME_NEGATIVE;
    if (percent > 100) return DIL_ERR_VOLUME_ABOVE_100;
    return DIL_OK;
}

// Sets one channel (1-based) or, for channel 0, all as one value.
FacilityCode setRecordVolume(uint32_t waveIn, int32_t percent, uint32_t channel) {
    if (!waveIn) return DIL_ERR_NO_DEVICE;
    // Checked before the lookup, so a bad percent costs no mixer calls. Both 0 and 100 are
    // accepted.
    if (FacilityCode rc = checkPercent(percent)) return rc;
    uint32_t control = 0, channels = 0;
    if (FacilityCode rc = dilFindRecordControl(waveIn, &control, &channels)) return rc;
    // Channels count from 1, so the last one equals the count: on a stereo source 2 passes and 3
    // is refused. Channel 0 always passes.
    if (channel > channels) return DIL_ERR_CHANNEL;
    try {
        std::vector<PkMixerDetailsUnsigned> values(channel == 0 ? 1 : channels);
        // The mixer takes the values of all channels together, so the present ones are read first
        // and the others written back unchanged. For channel 2 of a stereo source both values are
        // read, values[1] is replaced and both are written.
        if (channel != 0)
            if (FacilityCode rc = readValues(waveIn, control, values)) return rc;
        values[channel == 0 ? 0 : channel - 1].value = dilPercentToDevice(percent);
        return writeValues(waveIn, control, values);
    } catch (const std::bad_alloc&) {
        return DIL_ERR_NO_MEMORY;
    }
}

FacilityCode getRecordVolume(uint32_t waveIn, int32_t* percent, uint32_t channel) {
    if (!waveIn) return DIL_ERR_NO_DEVICE;
    if (!percent) return DIL_ERR_NULL_POINTER;
    uint32_t control = 0, channels = 0;
    if (FacilityCode rc = dilFindRecordControl(waveIn, &control, &channels)) return rc;
    if (channel > channels) return DIL_ERR_CHANNEL;
    try {
        // Channel 0 asks for a single value covering the whole control; any other channel needs
        // the full set, from which one is picked.
        std::vector<PkMixerDetailsUnsigned> values(channel == 0 ? 1 : channels);
        if (FacilityCode rc = readValues(waveIn, control, values)) return rc;
        *percent = dilDeviceToPercent(values[channel == 0 ? 0 : channel - 1].value);
        return DIL_OK;
    } catch (const std::bad_alloc&) {
        return DIL_ERR_NO_MEMORY;
    }
}

}  // namespace

namespace audlink {

// Both outputs are written only when the result is DIL_OK.
FacilityCode dilFindRecordControl(uint32_t waveIn, uint32_t* controlId, uint32_t* channels) {
    try {
        return findControl(waveIn, controlId, channels);
    } catch (const std::bad_alloc&) {
        return DIL_ERR_NO_MEMORY;
    }
}

}  // namespace audlink

// Only tests that a record volume control can be found. It stores nothing, so the volume calls
// work without it.
extern "C" DIL_EXPORT FacilityCode jvqPuxAudioInit(uint32_t waveIn) {
    uint32_t control = 0, channels = 0;
    return dilFindRecordControl(waveIn, &control, &channels);
}

extern "C" DIL_EXPORT FacilityCode jvqPuxAudioInitChan(uint32_t waveIn, uint32_t* channels) {
    uint32_t control = 0, found = 0;
    FacilityCode rc = dilFindRecordControl(waveIn, &control, &found);
    if (rc == DIL_OK) {
        // Looked at only after a successful lookup, so a failed lookup is reported ahead of a null
        // pointer.
        if (!channels) return DIL_ERR_NULL_POINTER;
        *channels = found;
    }
    return rc;
}

extern "C" DIL_EXPORT FacilityCode jvqPuxAudioSetMicVol(uint32_t waveIn, int32_t percent) {
    return setRecordVolume(waveIn, percent, 0);
}

extern "C" DIL_EXPORT FacilityCode jvqPuxAudioGetMicVol(uint32_t waveIn, int32_t* percent) {
    return getRecordVolume(waveIn, percent, 0);
}

extern "C" DIL_EXPORT FacilityCode jvqPuxAudioSetMicVolChan(uint32_t waveIn, int32_t percent, uint32_t channel) {
    return setRecordVolume(waveIn, percent, channel);
}

extern "C" DIL_EXPORT FacilityCode jvqPuxAudioGetMicVolChan(uint32_t waveIn, int32_t* percent, uint32_t channel) {
    return getRecordVolume(waveIn, percent, channel);
}

extern "C" DIL_EXPORT FacilityCode jvqPuxAudioGetAGCState(uint32_t, uint32_t* state) {
    if (!state) return DIL_ERR_NULL_POINTER;
    *state = 0;  // automatic gain control is never on
    return DIL_OK;
}

// Accepts any state and keeps none: after setting 1, jvqPuxAudioGetAGCState still gives 0.
extern "C" DIL_EXPORT FacilityCode jvqPuxAudioSetAGCState(uint32_t, uint32_t) { return DIL_OK; }

// Nothing is held per handle, so there is nothing to release.
extern "C" DIL_EXPORT FacilityCode jvqPuxAudioUninit(uint32_t) { return DIL_OK; }
