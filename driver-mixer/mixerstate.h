#pragma once

#include "dspmixer.h"
#include "mixersettings.h"
#include "nodetables.h"

#include <string>
#include <vector>

// The mixer state kept for the device (matrix of stored gains, mute lists, links, output
// mutes, stereo flag, output settings records) and the operations behind the exported mixer
// functions. Requests go out through the DspMixer; without one every operation does nothing.
// Not thread-safe: the library serialises calls.
class MixerState
{
public:
    enum Mix { Stream = 0, Chat = 1 };
    enum Target { Headphone = 0, Otg = 1 };

    void setDspMixer(DspMixer *dsp) { m_dsp = dsp; }
    DspMixer *dspMixer() const { return m_dsp; }

    int deviceType() const { return m_deviceType; }
    void setDeviceType(int deviceType) { m_deviceType = deviceType; }

    bool stereo() const { return m_stereo; }
    void setStereoFlag(bool stereo) { m_stereo = stereo; }

    // Open: routes from the model's tables with the start gains, replacing stored gains.
    void buildStartMatrix(int deviceType);
    void clearMuteLists();
    // The whole matrix, row by row, for one crosspoint request.
    std::vector<CrosspointRecord> matrixList() const;
    // Node gains of the model's inner outputs from its settings record.
    void applyOutputNodeGains();

    MixerSettingsRecord &record(int deviceType);
    const MixerSettingsRecord &record(int deviceType) const;
    void setRecord(int deviceType, const MixerSettingsRecord &value) { record(deviceType) = value; }

    // Operations (N6/N5 only unless said).
    void setInputGain(int channelId, bool isVirtual, int percent, Mix mix);
    void setInputMute(int channelId, bool isVirtual, Mix mix, bool mute);
    void setOutputGain(int percent, Mix mix);
    void setOutputMute(bool mute, Mix mix);
    void link(Mix mix, Target target, bool connect);
    void setStereo(bool stereo); // stores the flag for every model
    void solo(int channelId, bool isVirtual, bool on);
    void clearRoute(); // the output part for every model

    // The channel list JSON of N6/N5 (inputs 0..17 and the Stream and Chat outputs).
    std::string channelListJson() const;
    // Applies a channel list; false when it is not JSON or not an array.
    bool applyChannelList(const char *text);

    // Level of an input or output channel, -1 for no such channel.
    int inputLevel(int channelId, bool isVirtual) const;
    int outputLevel(int channelId, bool isVirtual) const;

    // The channel list reads these.
    uint32_t storedGain(int row, int column) const;
    bool isMuted(int entry, bool isVirtual, Mix mix) const;

private:
    const ModelTable *table() const { return modelTable(m_deviceType); }
    bool hasMatrix() const;
    CrosspointRecord *at(int row, int column);
    int findEntry(int channelId, bool isVirtual) const;
    std::vector<int> feedColumns(int entry, Mix mix) const;
    std::vector<int> &muteList(bool isVirtual, Mix mix) { return m_muteLists[isVirtual ? 1 : 0][mix]; }
    const std::vector<int> &muteList(bool isVirtual, Mix mix) const { return m_muteLists[isVirtual ? 1 : 0][mix]; }
    bool listedByNodeType(int entry, Mix mix) const;
    void relink(Mix mix);
    void sendCrosspoint(int row, int column, uint32_t gain, bool storeOnSuccess);
    void setPairNodes(int pair, bool muted);
    void updatePhysicalPairs();
    std::vector<int> outputPairsOf(Mix mix) const;

    DspMixer *m_dsp = nullptr;
    int m_deviceType = kModelN6;
    bool m_stereo = true;
    std::vector<std::vector<CrosspointRecord>> m_matrix; // [row][column]
    std::vector<int> m_muteLists[2][2];                  // [physical, virtual][Stream, Chat]
    bool m_links[2][2] = {{false, false}, {false, false}}; // [mix][headphone, OTG]
    bool m_outputMuted[2] = {false, false};
    MixerSettingsRecord m_records[3]; // N6/N5, ZQ44Live, ZQ44Lite
};
