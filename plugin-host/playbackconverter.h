#pragma once

#include <QAudioFormat>
#include <QByteArray>

#include <vector>

// Turns a recording's sample data into the format it is played in, block by block: sample
// format and channels as the block path maps them (stereo onto the output's channels, a mono
// output getting the mean), another rate by linear interpolation that carries on across
// blocks. A format equal to the file's passes the bytes through.
class PlaybackConverter
{
public:
    PlaybackConverter() = default;
    PlaybackConverter(const QAudioFormat &from, const QAudioFormat &to);

    // Both formats valid (a rate, channels, a known sample format).
    bool isValid() const;
    bool passesThrough() const { return m_passThrough; }
    // Whole source frames, at least one, that give about outputBytes of output.
    qsizetype sourceBytesFor(qsizetype outputBytes) const;
    // The output for the next source bytes; an incomplete frame at the end waits for the rest.
    QByteArray convert(const QByteArray &source);

private:
    QAudioFormat m_from;
    QAudioFormat m_to;
    bool m_passThrough = true;
    QByteArray m_partial;          // the start of a source frame
    std::vector<float> m_frames;   // source frames in the output's channels, not yet passed
    quint64 m_position = 0;        // the next output frame's place, in 1/(output rate) source frames
};
