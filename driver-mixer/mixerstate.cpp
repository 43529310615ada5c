/*
 * Keeps the crosspoint matrix, the mute lists, the links from mixes to outputs and the output
 * settings, and turns user changes into requests through m_dsp. The matrix holds the gain the user
 * set, and muting sends zero without storing it. Input changes go into the stream and chat columns
 * first, and relink() then copies them into the headphone and OTG columns of linked mixes. Output
 * changes act on node gains, one pair of outputs at a time, from the settings record.
 * buildStartMatrix() has to run before crosspoints can change, because at() finds no cell in a
 * matrix that does not fit the model's table.
 */
#include "mixerstate.h"

#include "gainunits.h"

#include <json/json.h>

#include <algorithm>

using namespace Columns;
using GainUnits::gainToPercent;
using GainUnits::percentToGain;

namespace {

constexpr int kLinkedEntries = 16; // inputs 0..15 follow links; the Loopback pair does not
constexpr int kFxReturnLeft = 10;  // "Fx 1/2"
constexpr int kFxReturnRight = 11;
constexpr int kStereoPairs[2][2] = {{0, 1}, {12, 13}}; // "In 1/2" (physical), "Fx 3/4" (virtual)

int leftColumn(MixerState::Mix mix) { return mix == MixerState::Stream ? kStreamLeft : kChatLeft; }
int rightColumn(MixerState::Mix mix) { return mix == MixerState::Stream ? kStreamRight : kChatRight; }
// Names the left column only; link() takes the column after it as the right one.
int targetLeft(MixerState::Target t) { return t == MixerState::Headphone ? kHeadphoneLeft : kOtgLeft; }
// N6 and N5 share slot 0, so the N6 record that channelListJson() reads is also the one an N5
// uses.
int recordIndex(int deviceType)
{
    return deviceType == kModelZQ44Live ? 1 : (deviceType == kModelZQ44Lite ? 2 : 0);
}

bool contains(const std::vector<int> &list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A member as a number or bool when it holds one that fits; otherwise the key counts as missing.
int intMember(const Json::Value &object, const char *key)
{
    const Json::Value &v = object[key];
    // The range test matters because asInt() throws on a number that does not fit: 3000000000
    // reads as 0 here. A bool passes and gives 0 or 1.
    if (v.isNull() || v.isString() || v.isArray() || v.isObject() || !v.isConvertibleTo(Json::intValue))
        return 0;
    return v.asInt();
}

bool boolMember(const Json::Value &object, const char *key)
{
    const Json::Value &v = object[key];
    if (v.isNull() || v.isString() || v.isArray() || v.isObject() || !v.isConvertibleTo(Json::booleanValue))
        return false;
    return v.asBool();
}

} // namespace

// Fills a slot with the model's defaults on first use, an empty percent list marking it as
// unfilled. The reference points into m_records, so changes made through it stay.
MixerSettingsRecord &MixerState::record(int deviceType)
{
    MixerSettingsRecord &r = m_records[recordIndex(deviceType)];
    if (r.percent.empty())
        r = MixerSettingsRecord::defaults(deviceType);
    return r;
}

// The first use of a slot fills it here too, so this const call can still write to m_records.
const MixerSettingsRecord &MixerState::record(int deviceType) const
{
    return const_cast<MixerState *>(this)->record(deviceType);
}

// Compares the matrix with the current model's table. The setters test this once and then
// dereference at() without a null check.
bool MixerState::hasMatrix() const
{
    const ModelTable *t = table();
    return t && int(m_matrix.size()) == t->outerRows() && !m_matrix.empty()
        && int(m_matrix.front().size()) == t->outerColumns();
}

// Null when the cell lies outside or the matrix does not fit. The pointer is valid until
// buildStartMatrix() replaces the matrix.
CrosspointRecord *MixerState::at(int row, int column)
{
    if (!hasMatrix() || row < 0 || column < 0 || row >= int(m_matrix.size()) || column >= int(m_matrix[row].size()))
        return nullptr;
    return &m_matrix[row][column];
}

uint32_t MixerState::storedGain(int row, int column) const
{
    const auto *r = const_cast<MixerState *>(this)->at(row, column);
    return r ? r->gain : 0;
}

// Works in memory only and sends nothing; matrixList() hands out the result row by row. An unknown
// model leaves the matrix empty.
void MixerState::buildStartMatrix(int deviceType)
{
    m_deviceType = deviceType;
    const ModelTable *t = table();
    m_matrix.clear();
    if (!t)
        return;
    m_matrix.assign(size_t(t->outerRows()), std::vector<CrosspointRecord>(size_t(t->outerColumns())));
    for (int r = 0; r < t->outerRows(); ++r) {
        for (int c = 0; c < t->outerColumns(); ++c) {
            CrosspointRecord &x = m_matrix[r][c];
            x.inputType = t->inputs[r].type;
            x.inputId = t->inputs[r].id;
            x.outputType = t->outputs[c].type;
            x.outputId = t->outputs[c].id;
            x.gain = 0;
        }
    }
    if (isVelmorixModel(deviceType)) {
        // every input straight into both mixes
        for (int r = 0; r < t->innerRows; ++r) {
            // Even rows are left channels and odd rows right ones: row 4 gets unity in the left
            // column of both mixes and zero elsewhere.
            const bool left = r % 2 == 0;
            m_matrix[r][left ? kStreamLeft : kStreamRight].gain = GainUnits::kUnityGain;
            m_matrix[r][left ? kChatLeft : kChatRight].gain = GainUnits::kUnityGain;
        }
    } else {
        // the outer block passes the inner channels through
        const int k = deviceType == kModelZQ44Live ? 8 : 6;
        const int offset = t->innerRows;
        for (int i = 0; i < k; ++i) {
            // Each step sets two mirrored cells: for i = 3, row innerRows + 3 into column 3, and
            // row 3 into column innerRows + 3.
            m_matrix[offset + i][i].gain = GainUnits::kUnityGain;
            m_matrix[i][offset + i].gain = GainUnits::kUnityGain;
        }
    }
}

void MixerState::clearMuteLists()
{
    for (auto &side : m_muteLists)
        for (auto &list : side)
            list.clear();
}

std::vector<CrosspointRecord> MixerState::matrixList() const
{
    std::vector<CrosspointRecord> list;
    for (const auto &row : m_matrix)
        list.insert(list.end(), row.begin(), row.end());
    return list;
}

// Sends a node gain for each inner output from the record. A muted output gets 0 while its percent
// stays in the record.
void MixerState::applyOutputNodeGains()
{
    const ModelTable *t = table();
    if (!m_dsp || !t)
        return;
    const MixerSettingsRecord &r = record(m_deviceType);
    for (int i = 0; i < t->innerColumns && i < int(r.percent.size()); ++i) {
        // Mute flags are kept per pair, so outputs 4 and 5 both look at mute[2].
        const bool muted = r.mute[size_t(i / 2)] != 0;
        m_dsp->setNodeGain(t->outputs[i].type, t->outputs[i].id, muted ? 0 : percentToGain(r.percent[size_t(i)]));
    }
}

// A virtual lookup passes over type-1 entries; a physical one takes the first entry with that id,
// so the table order matters. Returns -1 when nothing matches.
int MixerState::findEntry(int channelId, bool isVirtual) const
{
    const ModelTable *t = table();
    if (!t)
        return -1;
    for (int i = 0; i < kVelmorixChannelEntries && i < t->outerRows(); ++i) {
        if (t->inputs[i].id != channelId)
            continue;
        if (isVirtual && t->inputs[i].type == 1)
            continue;
        return i;
    }
    return -1;
}

// Gives the columns an input feeds in a mix. Entry 5 is odd and feeds the right column only;
// entries 0, 1, 12 and 13 feed both columns while stereo is off.
std::vector<int> MixerState::feedColumns(int entry, Mix mix) const
{
    const bool mono = !m_stereo && (entry == 0 || entry == 1 || entry == 12 || entry == 13);
    if (mono)
        return {leftColumn(mix), rightColumn(mix)};
    return {entry % 2 == 0 ? leftColumn(mix) : rightColumn(mix)};
}

// Works out from the node type which list applies, for link(), which walks over entries and has no
// isVirtual from a caller.
bool MixerState::listedByNodeType(int entry, Mix mix) const
{
    const ModelTable *t = table();
    const bool isVirtual = t && t->inputs[entry].type != 1;
    return contains(muteList(isVirtual, mix), entry);
}

bool MixerState::isMuted(int entry, bool isVirtual, Mix mix) const
{
    return contains(muteList(isVirtual, mix), entry);
}

// Stores the gain only if the device accepted it, so the matrix does not run ahead of the device.
// Mute and unmute pass false, which keeps the user's gain in the cell.
void MixerState::sendCrosspoint(int row, int column, uint32_t gain, bool storeOnSuccess)
{
    CrosspointRecord *x = at(row, column);
    if (!x || !m_dsp)
        return;
    if (m_dsp->setCrosspoint(*x, gain) == DspStatus::kSuccess && storeOnSuccess)
        x->gain = gain;
}

// A link copies gains at the moment it is made, so it has to be made again after each change to
// the mix it copies from.
void MixerState::relink(Mix mix)
{
    if (m_links[mix][Otg])
        link(mix, Otg, true);
    if (m_links[mix][Headphone])
        link(mix, Headphone, true);
}

void MixerState::setInputGain(int channelId, bool isVirtual, int percent, Mix mix)
{
    if (!isVelmorixModel(m_deviceType) || !m_dsp)
        return;
    const int entry = findEntry(channelId, isVirtual);
    if (entry >= 0 && hasMatrix()) {
        const uint32_t gain = percentToGain(percent);
        // For a muted entry the new gain is only stored, since sending it would make the input
        // audible. For example, 50 percent is kept as 0x800000 and goes out at unmute.
        const bool muted = contains(muteList(isVirtual, mix), entry);
        for (int column : feedColumns(entry, mix)) {
            if (muted)
                at(entry, column)->gain = gain; // sent at unmute
            else
                sendCrosspoint(entry, column, gain, true);
        }
    }
    relink(mix);
}

// Mute sends 0 and leaves the stored gain alone; unmute sends the stored gain again.
void MixerState::setInputMute(int channelId, bool isVirtual, Mix mix, bool mute)
{
    if (!isVelmorixModel(m_deviceType) || !m_dsp)
        return;
    const int entry = findEntry(channelId, isVirtual);
    if (entry >= 0 && hasMatrix()) {
        std::vector<int> &list = muteList(isVirtual, mix);
        for (int column : feedColumns(entry, mix)) {
            if (mute)
                sendCrosspoint(entry, column, 0, false);
            else
                sendCrosspoint(entry, column, at(entry, column)->gain, false);
        }
        // Looked up first so that an entry is listed at most once, however often mute is repeated.
        // Removal moves the last entry into the gap, so the list has no fixed order.
        const auto found = std::find(list.begin(), list.end(), entry);
        if (mute && found == list.end()) {
            list.push_back(entry);
        } else if (!mute && found != list.end()) {
            *found = list.back();
            list.pop_back();
        }
    }
    // Has to follow the list update, because link() asks the list which entries to silence.
    relink(mix);
}

// Connecting copies the mix's stored gains into the target's two columns, with 0 for muted
// entries; disconnecting writes 0 for all linked entries. If both mixes are linked to one target,
// the columns hold the gains of whichever was linked last.
void MixerState::link(Mix mix, Target target, bool connect)
{
    if (!isVelmorixModel(m_deviceType) || !m_dsp)
        return;
    if (hasMatrix()) {
        const int left = targetLeft(target);
        for (int entry = 0; entry < kLinkedEntries; ++entry) {
            const bool pass = connect && !listedByNodeType(entry, mix);
            sendCrosspoint(entry, left, pass ? at(entry, leftColumn(mix))->gain : 0, true);
            sendCrosspoint(entry, left + 1, pass ? at(entry, rightColumn(mix))->gain : 0, true);
        }
    }
    // Set before the call below, which decides from m_links which pairs are open.
    m_links[mix][target] = connect;
    updatePhysicalPairs();
}

// Records the flag and sends the gains of both outputs of a pair; pair 1 is columns 2 and 3. The
// percents are not touched, so unmuting brings the old volume back. m_dsp is used unchecked here,
// so callers must have tested it.
void MixerState::setPairNodes(int pair, bool muted)
{
    const ModelTable *t = table();
    MixerSettingsRecord &r = record(m_deviceType);
    if (!t || pair < 0 || size_t(pair) >= r.mute.size())
        return;
    r.mute[size_t(pair)] = muted ? 1 : 0;
    for (int column = 2 * pair; column <= 2 * pair + 1; ++column) {
        const uint32_t gain = muted ? 0 : percentToGain(r.percent[size_t(column)]);
        m_dsp->setNodeGain(t->outputs[column].type, t->outputs[column].id, gain);
    }
}

// Opens or mutes the headphone pair (0) and the OTG pair (1) according to the mixes linked to
// them. One unmuted linked mix is enough to open a pair: with Stream muted, Chat open and both
// linked to the headphones, pair 0 is open. A pair without links keeps its state unless both mixes
// are muted.
void MixerState::updatePhysicalPairs()
{
    for (Target target : {Headphone, Otg}) {
        const int pair = target == Headphone ? 0 : 1;
        bool linkedToOpen = false;
        bool linkedToMuted = false;
        for (Mix mix : {Stream, Chat}) {
            if (!m_links[mix][target])
                continue;
            (m_outputMuted[mix] ? linkedToMuted : linkedToOpen) = true;
        }
        if (m_outputMuted[Stream] && m_outputMuted[Chat])
            setPairNodes(pair, true);
        else if (linkedToOpen)
            setPairNodes(pair, false);
        else if (linkedToMuted)
            setPairNodes(pair, true);
    }
}

// The mix's own pair comes first, then the pairs it is linked to. Stream linked to the headphones
// gives pairs 2 and 0, that is columns 4, 5, 0 and 1.
std::vector<int> MixerState::outputPairsOf(Mix mix) const
{
    std::vector<int> pairs{mix == Stream ? 2 : 3};
    if (m_links[mix][Otg])
        pairs.push_back(1);
    if (m_links[mix][Headphone])
        pairs.push_back(0);
    return pairs;
}

void MixerState::setOutputGain(int percent, Mix mix)
{
    if (!isVelmorixModel(m_deviceType) || !m_dsp)
        return;
    const ModelTable *t = table();
    MixerSettingsRecord &r = record(m_deviceType);
    // Clamped while still signed; cast first, -1 would turn into 4294967295 and end up as 100
    // percent.
    const uint32_t clamped = uint32_t(std::clamp(percent, 0, 100));
    for (int pair : outputPairsOf(mix)) {
        for (int column = 2 * pair; column <= 2 * pair + 1; ++column) {
            // Stored even while the pair is muted, so that setPairNodes() sends the new volume at
            // unmute.
            r.percent[size_t(column)] = clamped;
            if (r.mute[size_t(pair)] == 0)
                m_dsp->setNodeGain(t->outputs[column].type, t->outputs[column].id, percentToGain(clamped));
        }
    }
}

void MixerState::setOutputMute(bool mute, Mix mix)
{
    if (!isVelmorixModel(m_deviceType) || !m_dsp)
        return;
    for (int pair : outputPairsOf(mix))
        setPairNodes(pair, mute);
    // Remembered beyond the pairs handled above, because a link made later consults it in
    // updatePhysicalPairs().
    m_outputMuted[mix] = mute;
}

void MixerState::setStereo(bool stereo)
{
    // Set before the checks, so the choice also holds for feedColumns() calls made after a matrix
    // is built.
    m_stereo = stereo;
    if (!isVelmorixModel(m_deviceType) || !m_dsp || !hasMatrix())
        return;
    for (int p = 0; p < 2; ++p) {
        const int leftEntry = kStereoPairs[p][0];
        const int rightEntry = kStereoPairs[p][1];
        const bool isVirtual = p == 1;
        for (Mix mix : {Chat, Stream}) {
            CrosspointRecord *cross = at(leftEntry, rightColumn(mix));
            // The cross cell is a left input's way into the right column. Mono copies the straight
            // gain into it, so 80 percent on the left becomes 80 percent on both sides; stereo
            // clears it.
            cross->gain = stereo ? 0 : at(leftEntry, leftColumn(mix))->gain;
            // Muted inputs send 0 although the cell above already holds the new gain, which
            // unmuting then sends.
            sendCrosspoint(leftEntry, rightColumn(mix), isMuted(leftEntry, isVirtual, mix) ? 0 : cross->gain, false);

            cross = at(rightEntry, leftColumn(mix));
            cross->gain = stereo ? 0 : at(rightEntry, rightColumn(mix))->gain;
            sendCrosspoint(rightEntry, leftColumn(mix), isMuted(rightEntry, isVirtual, mix) ? 0 : cross->gain, false);
        }
    }
    // The linked columns still hold gains from before the switch, so the links are made again.
    // When both mixes are linked to a target, Stream is the one copied.
    for (Target target : {Otg, Headphone}) {
        if (m_links[Stream][target])
            link(Stream, target, true);
        else if (m_links[Chat][target])
            link(Chat, target, true);
    }
}

// Matches the node type exactly, 2 for virtual and 1 for physical, unlike findEntry(). The gain is
// stored in a headphone cell that link() writes as well.
void MixerState::solo(int channelId, bool isVirtual, bool on)
{
    if (!isVelmorixModel(m_deviceType) || !m_dsp)
        return;
    const ModelTable *t = table();
    const uint32_t type = isVirtual ? 2 : 1;
    for (int i = 0; i < kVelmorixChannelEntries; ++i) {
        if (t->inputs[i].type == type && t->inputs[i].id == channelId) {
            sendCrosspoint(i, kHeadphoneLeft, on ? GainUnits::kUnityGain : 0, true);
            return;
        }
    }
}

// Brings a Velmorix model to silence apart from the effect return pair, and drops its links and
// mutes. For every known model it then restores the default output record and sends it.
void MixerState::clearRoute()
{
    if (!m_dsp)
        return;
    const ModelTable *t = table();
    if (isVelmorixModel(m_deviceType) && hasMatrix()) {
        // Only the physical lists are emptied here; the loop below still asks the virtual ones
        // whether the return is muted.
        m_muteLists[0][Stream].clear();
        m_muteLists[0][Chat].clear();
        for (auto &mixLinks : m_links)
            mixLinks[Headphone] = mixLinks[Otg] = false;
        m_outputMuted[Stream] = m_outputMuted[Chat] = false;

        bool keepMuted[2] = {false, false};
        std::vector<CrosspointRecord> zeros;
        for (int r = 0; r < t->innerRows; ++r) {
            for (int c = 0; c < t->innerColumns; ++c) {
                CrosspointRecord &x = m_matrix[r][c];
                const bool fxReturn = (r == kFxReturnLeft && (c == kStreamLeft || c == kChatLeft))
                    || (r == kFxReturnRight && (c == kStreamRight || c == kChatRight));
                if (fxReturn) {
                    // The sound pad's return keeps its gains; a muted one stays muted.
                    const Mix mix = c == kStreamLeft || c == kStreamRight ? Stream : Chat;
                    if (isMuted(r, true, mix)) {
                        // The zero goes into a copy, so the matrix keeps the gain for a later
                        // unmute.
                        CrosspointRecord silent = x;
                        silent.gain = 0;
                        zeros.push_back(silent);
                        keepMuted[mix] = true;
                    }
                    continue;
                }
                x.gain = 0;
                zeros.push_back(x);
            }
        }
        // Sends all cleared cells as one request instead of one per cell.
        m_dsp->setCrosspoints(zeros);
        m_muteLists[1][Stream].clear();
        m_muteLists[1][Chat].clear();
        // Both channels of the return are listed again even if only one was muted, which keeps the
        // pair together.
        for (Mix mix : {Stream, Chat}) {
            if (keepMuted[mix]) {
                m_muteLists[1][mix].push_back(kFxReturnLeft);
                m_muteLists[1][mix].push_back(kFxReturnRight);
            }
        }
    }
    if (!t)
        return;
    record(m_deviceType) = MixerSettingsRecord::defaults(m_deviceType);
    applyOutputNodeGains();
}

// Lists the inputs and then four outputs, always by the N6 table. Input gains come from the
// matrix, so a muted input shows its kept gain beside the mute flag; without a fitting matrix they
// are 0.
std::string MixerState::channelListJson() const
{
    const ModelTable *t = modelTable(kModelN6);
    const bool matrix = isVelmorixModel(m_deviceType) && hasMatrix();
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < kVelmorixChannelEntries; ++i) {
        const bool physical = i < 4 || i >= 16;
        Json::Value c(Json::objectValue);
        c["id"] = int(t->inputs[i].id);
        c["isVirtual"] = !physical;
        c["isInput"] = true;
        const bool mono = !m_stereo && (i == 0 || i == 1 || i == 12 || i == 13);
        // Mono inputs carry the same gain in both columns, so the right one can stand for either.
        const bool right = i % 2 == 1 || mono;
        c["toStreamGain"] = matrix ? gainToPercent(storedGain(i, right ? kStreamRight : kStreamLeft)) : 0;
        c["toChatGain"] = matrix ? gainToPercent(storedGain(i, right ? kChatRight : kChatLeft)) : 0;
        c["outputGain"] = 0;
        c["deviceName"] = velmorixInputName(i);
        c["toStreamMute"] = isMuted(i, !physical, Stream);
        c["toChatMute"] = isMuted(i, !physical, Chat);
        c["outputMute"] = false;
        list.append(c);
    }
    const MixerSettingsRecord &r = record(kModelN6);
    for (int id = 0; id < 4; ++id) {
        Json::Value c(Json::objectValue);
        c["id"] = id;
        c["isVirtual"] = true;
        c["isInput"] = false;
        c["toStreamGain"] = 0;
        c["toChatGain"] = 0;
        uint32_t gain = 0;
        // Asks the device rather than the record, and falls back to 0 when the read fails.
        if (m_dsp && m_dsp->readNodeGain(6, uint8_t(id), &gain) != DspStatus::kSuccess)
            gain = 0;
        c["outputGain"] = gainToPercent(gain);
        c["deviceName"] = id < 2 ? "Stream Input" : "Chat Input";
        c["toStreamMute"] = false;
        c["toChatMute"] = false;
        // Ids 0 and 1 belong to the stream pair (2), ids 2 and 3 to the chat pair (3).
        c["outputMute"] = r.mute[id < 2 ? 2 : 3] != 0;
        list.append(c);
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::FastWriter writer;
    return writer.write(list);
#pragma GCC diagnostic pop
}

// False only means that the text is not a JSON array. For another model a valid array is accepted
// without being applied.
bool MixerState::applyChannelList(const char *text)
{
    Json::Value root;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::Reader reader;
    if (!reader.parse(text, root, false) || !root.isArray())
        return false;
#pragma GCC diagnostic pop
    if (!isVelmorixModel(m_deviceType))
        return true;
    for (const Json::Value &c : root) {
        if (!c.isObject())
            continue;
        const int id = intMember(c, "id");
        // A missing key counts as false or 0, so an object without isInput is handled as an
        // output. Ids 0 and 1 both set the stream mix, and the later one in the list wins.
        if (!boolMember(c, "isInput")) {
            const Mix mix = id >= 2 ? Chat : Stream;
            setOutputGain(intMember(c, "outputGain"), mix);
            setOutputMute(boolMember(c, "outputMute"), mix);
        } else {
            const bool isVirtual = boolMember(c, "isVirtual");
            // Gains go before mutes: the gain of a muted input is stored first, and an unmute that
            // follows sends the new value instead of the old one.
            setInputGain(id, isVirtual, intMember(c, "toStreamGain"), Stream);
            setInputGain(id, isVirtual, intMember(c, "toChatGain"), Chat);
            setInputMute(id, isVirtual, Stream, boolMember(c, "toStreamMute"));
            setInputMute(id, isVirtual, Chat, boolMember(c, "toChatMute"));
        }
    }
    return true;
}

// Looks for the exact node type and id. A channel that exists but has no meter data gives 0, so -1
// is left for no such channel, another model or no mixer.
int MixerState::inputLevel(int channelId, bool isVirtual) const
{
    if (!isVelmorixModel(m_deviceType) || !m_dsp)
        return -1;
    const ModelTable *t = table();
    const uint32_t type = isVirtual ? 2 : 1;
    for (int i = 0; i < kVelmorixChannelEntries; ++i)
        if (t->inputs[i].type == type && t->inputs[i].id == channelId)
            return m_dsp->level(type, t->inputs[i].id);
    return -1;
}

// Only virtual outputs, the type-6 nodes among the first 12 columns, have a level here; a physical
// one gives -1.
int MixerState::outputLevel(int channelId, bool isVirtual) const
{
    if (!m_dsp || !isVirtual)
        return -1;
    const ModelTable *t = modelTable(kModelN6);
    for (int c = 0; c < 12; ++c)
        if (t->outputs[c].type == 6 && t->outputs[c].id == channelId)
            return m_dsp->level(6, t->outputs[c].id);
    return -1;
}
