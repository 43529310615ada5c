#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

#include <optional>

// A channel's recording: its file under the application-data folder and the file's format (a
// 44-byte RIFF WAVE header, then interleaved stereo frames), and the level of a block of
// samples. The host writes the file; the main application's recording view reads it.
namespace RecordingFile {

constexpr char kFolderName[] = "RecordingFile";
constexpr int kHeaderBytes = 44;
constexpr int kChannels = 2; // a recording is always stereo

// AppDataFolder::path() + "/RecordingFile".
QString folder();
// The channel name with \ / : * ? " < > | as "_", trailing blanks and dots removed,
// "unnamed" when nothing is left, then ".wav".
QString fileNameFor(const QString &channelName);
// The folder (made when missing) joined with fileNameFor(channelName).
QString pathFor(const QString &channelName);

// Bytes of one stereo frame: 2, 4, 8, 8 for UInt8, Int16, Int32, Float; 0 for any other.
int frameBytes(QAudioFormat::SampleFormat sampleFormat);
// The header for a recording of this format holding dataBytes sample bytes (RIFF size
// dataBytes + 36); audio format 3 for Float, else 1.
QByteArray header(const QAudioFormat &format, quint32 dataBytes);

// The format a recording's header declares: "RIFF"/"WAVE", a 16-byte "fmt " chunk, PCM (1)
// of 8, 16 or 32 bits or float (3) of 32 bits, 1 to 8 channels, a rate of 1 to 768000 Hz,
// block align and byte rate that agree with them, then "data" at byte 36. Anything else,
// or fewer than 44 bytes, gives nothing. The data size field is not read: a recording cut
// off by a killed host still says 0 there.
std::optional<QAudioFormat> parseHeader(const QByteArray &bytes);

// The root mean square of every sample of a block, each scaled to -1..1 by its format (Float
// clamped); 0 for empty data, an invalid format or no whole sample.
double blockLevel(const QByteArray &data, const QAudioFormat &format);

} // namespace RecordingFile
