// velmorix-test-player: plays a quiet tone on streams of the audio server that PULSE_SERVER
// names, driven by commands on its standard input, one a line:
//   open <id> [sink=<sink name>] [fixed]   a stream (fixed: one that refuses to be moved)
//   cork <id> | uncork <id> | close <id>
//   where <id>                             the sink the stream plays on now
//   quit
// Each command is answered on standard output with one line: "opened <id> <stream index>",
// "corked <id>", "uncorked <id>", "closed <id>", "at <id> <sink name>", or "error <id> <text>".
// "ready" is printed once the server connection is up.
#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;

// The loop runs callbacks in its own thread and holds its lock while they run. The main thread
// takes the same lock around its use of the context and the streams.
pa_threaded_mainloop *loop = nullptr;
pa_context *context = nullptr;

// The phase lasts from one write callback to the next, so the wave goes on without a jump between
// blocks.
struct Tone
{
    double phase = 0;
};

void say(const std::string &line)
{
    // endl also flushes, so a program reading through a pipe gets each answer at once.
    std::cout << line << std::endl;
}

// Only wakes the waiting main thread, which then reads the new state itself.
void contextState(pa_context *, void *)
{
    pa_threaded_mainloop_signal(loop, 0);
}

void streamState(pa_stream *, void *)
{
    pa_threaded_mainloop_signal(loop, 0);
}

// Runs in the loop's thread when the server wants data; bytes is the amount it asks for.
void streamWrite(pa_stream *stream, size_t bytes, void *userdata)
{
    auto *tone = static_cast<Tone *>(userdata);
    std::vector<int16_t> samples(bytes / sizeof(int16_t));
    // About 0.0576 radians a frame, so one cycle takes about 109 frames.
    const double step = 2 * M_PI * 440.0 / kRate;
    for (size_t i = 0; i + 1 < samples.size(); i += kChannels) {
        const auto value = int16_t(std::lround(std::sin(tone->phase) * 0.05 * 32767));
        tone->phase += step;
        for (int c = 0; c < kChannels; ++c)
            samples[i + c] = value;
    }
    // With no free callback given, the library copies the samples, so the vector may go at the end
    // of this call.
    pa_stream_write(stream, samples.data(), samples.size() * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE);
}

// The user data is the address of the caller's result, which must exist until await has returned.
void operationDone(pa_stream *, int success, void *userdata)
{
    *static_cast<int *>(userdata) = success ? 1 : 0;
    pa_threaded_mainloop_signal(loop, 0);
}

// Waits (loop locked) until the operation has run; true when it succeeded.
bool await(pa_operation *operation, int &result)
{
    if (!operation)
        return false;
    // State callbacks signal the same loop, so a wake-up need not mean that this operation has
    // ended. Waiting releases the lock, which lets the callbacks run.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop);
    pa_operation_unref(operation);
    // The caller starts the result at -1, and a cancelled operation leaves it there, so that
    // counts as a failure too.
    return result == 1;
}

// Lives on the heap because the write callback keeps the address of the tone; closeStream frees an
// opened one.
struct Stream
{
    pa_stream *stream = nullptr;
    Tone tone;
};
// Holds only streams that became ready, and owns them.
std::map<std::string, Stream *> streams;

void openStream(const std::string &id, const std::string &sink, bool fixed)
{
    if (streams.count(id)) {
        say("error " + id + " already open");
        return;
    }
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, kChannels};
    auto *entry = new Stream;
    entry->stream = pa_stream_new(context, ("tone " + id).c_str(), &spec, nullptr);
    pa_stream_set_state_callback(entry->stream, streamState, nullptr);
    pa_stream_set_write_callback(entry->stream, streamWrite, &entry->tone);
    // The second field is the target length: 100 ms are 4800 frames of 4 bytes, 19200 bytes. The
    // other fields, at -1, leave the choice to the server.
    const pa_buffer_attr attr{uint32_t(-1), uint32_t(pa_usec_to_bytes(100000, &spec)), uint32_t(-1), uint32_t(-1),
                              uint32_t(-1)};
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | (fixed ? PA_STREAM_DONT_MOVE : 0));
    // A null sink name lets the server choose the sink.
    if (pa_stream_connect_playback(entry->stream, sink.empty() ? nullptr : sink.c_str(), &attr, flags, nullptr,
                                   nullptr) < 0) {
        say("error " + id + " " + pa_strerror(pa_context_errno(context)));
        pa_stream_unref(entry->stream);
        delete entry;
        return;
    }
    pa_stream_state_t state;
    while ((state = pa_stream_get_state(entry->stream)) == PA_STREAM_CREATING)
        pa_threaded_mainloop_wait(loop);
    // A refusal by the server, for instance of an unknown sink name, shows up here and not in the
    // connect call, which only sends the request.
    if (state != PA_STREAM_READY) {
        say("error " + id + " " + pa_strerror(pa_context_errno(context)));
        pa_stream_unref(entry->stream);
        delete entry;
        return;
    }
    streams[id] = entry;
    say("opened " + id + " " + std::to_string(pa_stream_get_index(entry->stream)));
}

void closeStream(Stream *entry)
{
    // The callbacks go first, so none can run with the tone of a deleted entry.
    pa_stream_set_write_callback(entry->stream, nullptr, nullptr);
    pa_stream_set_state_callback(entry->stream, nullptr, nullptr);
    pa_stream_disconnect(entry->stream);
    pa_stream_unref(entry->stream);
    delete entry;
}

// Must be called with the loop locked, since opening and corking wait on it.
void command(const std::string &line)
{
    std::istringstream words(line);
    std::string verb, id, word;
    words >> verb >> id;
    std::string sink;
    bool fixed = false;
    while (words >> word) {
        if (word.rfind("sink=", 0) == 0)
            sink = word.substr(5);
        else if (word == "fixed")
            fixed = true;
    }
    // Handled before the lookup below, because the other commands need an id that exists and this
    // one needs a new one.
    if (verb == "open") {
        openStream(id, sink, fixed);
        return;
    }
    const auto found = streams.find(id);
    if (found == streams.end()) {
        say("error " + id + " no such stream");
        return;
    }
    pa_stream *stream = found->second->stream;
    if (verb == "cork" || verb == "uncork") {
        int result = -1;
        // await takes the result by reference, as the callback writes it only while await is
        // waiting.
        if (await(pa_stream_cork(stream, verb == "cork", operationDone, &result), result))
            say(verb + "ed " + id);
        else
            say("error " + id + " " + verb + " failed");
    } else if (verb == "close") {
        closeStream(found->second);
        streams.erase(found);
        say("closed " + id);
    } else if (verb == "where") {
        const char *name = pa_stream_get_device_name(stream);
        say("at " + id + " " + (name ? name : "?"));
    } else {
        say("error " + id + " unknown command " + verb);
    }
}

} // namespace

int main()
{
    loop = pa_threaded_mainloop_new();
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "velmorix-test-player");
    context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "velmorix-test-player", properties);
    pa_proplist_free(properties);
    pa_context_set_state_callback(context, contextState, nullptr);
    // Locked before the start, so that no callback runs until the wait below lets go of the lock.
    pa_threaded_mainloop_lock(loop);
    pa_threaded_mainloop_start(loop);
    // The null server name makes the library use PULSE_SERVER. The flag keeps it from starting a
    // server of its own when none answers.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        std::fprintf(stderr, "cannot connect: %s\n", pa_strerror(pa_context_errno(context)));
        return 1;
    }
    pa_context_state_t state;
    while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(state)) {
            std::fprintf(stderr, "cannot connect: %s\n", pa_strerror(pa_context_errno(context)));
            return 1;
        }
        pa_threaded_mainloop_wait(loop);
    }
    pa_threaded_mainloop_unlock(loop);
    say("ready");

    std::string line;
    // The end of the input stops the program in the same way as "quit".
    while (std::getline(std::cin, line)) {
        if (line == "quit")
            break;
        if (line.empty())
            continue;
        // Locked for one command at a time, so the tones keep playing while the main thread waits
        // for input.
        pa_threaded_mainloop_lock(loop);
        command(line);
        pa_threaded_mainloop_unlock(loop);
    }
    pa_threaded_mainloop_lock(loop);
    for (auto &[id, entry] : streams)
        closeStream(entry);
    streams.clear();
    pa_context_disconnect(context);
    pa_context_unref(context);
    // The lock must be free before the stop, which waits for the loop's thread to end.
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    return 0;
}
