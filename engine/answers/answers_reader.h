#pragma once
// The answers document's parser on a thread of its own. A download of many answers is parsed
// here while the loader, on its own thread, converts and stores the answers already read: the
// two halves of the work overlap instead of taking turns. What the parser reports is recorded
// as events, in document order, and handed over in batches; the loader replays them exactly as
// if the parser had called it directly.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct _xmlParserCtxt;

// One thing the parser reported. Names and texts are kept in the batch's Bytes.
struct TAnswersEvent {
    enum Kind : uint8_t {
        Value,         // a whole "v" element holding text alone: its "n" attribute (the
                       // first Count bytes), then its text
        ValueStart,    // the start of any other "v" element (an element inside it, or the
                       // batch ended in it): its "n" attribute, then the text read so far
        ValueNoName,   // a "v" element without "n"
        ValueEnd,      // the end of a "v" element
        ElementStart,  // any other element; Count Attribute events follow, name then value
        Attribute,
        ElementEnd,
        Text,          // character data, consecutive pieces joined
        Failure,       // the document is not well-formed, or reading it failed; the last event
    };
    Kind Type;
    uint32_t Count;
    uint32_t At; // a batch holds far fewer bytes than this counts
    uint32_t Length;
};

// Events of a stretch of the document.
struct TAnswersBatch {
    std::vector<TAnswersEvent> Events;
    std::string Bytes;

    std::string_view TextOf(const TAnswersEvent &Event) const { return {Bytes.data() + Event.At, Event.Length}; }
};

class TAnswersReader {
public:
    using TReplay = std::function<void(const TAnswersBatch &)>;

    // Starts the parser on the document's first bytes (enough to tell its encoding) and the
    // reading thread. Replay is called on the caller's thread only, from Push, ReplayReady and
    // Finish, with every batch in order.
    TAnswersReader(const std::string &Head, TReplay Replay);
    // Stops the reading thread (dropping what it did not hand over yet) and waits for it.
    ~TAnswersReader();
    TAnswersReader(const TAnswersReader &) = delete;
    TAnswersReader &operator=(const TAnswersReader &) = delete;

    // Hands the next bytes to the reading thread, a whole chunk at a time. While it has no room
    // for them, the batches that are ready are replayed; so are those ready afterwards.
    void Push(const char *Data, std::size_t Length);
    // The document ended: replays every batch until the reading thread is done.
    void Finish();
    // The caller has seen enough (it failed): the reading thread stops at its next chance and
    // no further batch is replayed.
    void Stop();

private:
    void run();
    void parse(const std::string &Chunk, bool Last);
    void record(TAnswersEvent::Kind Type, const char *Text, std::size_t Length, uint32_t Count = 0);
    void recordText(const char *Text, std::size_t Length);
    void recordValueEnd();
    void recordFailure(const std::string &Message);
    void handOver();
    void replayReady(bool Wait);
    void enqueue(std::string &Chunk);

    friend struct TAnswersReaderCallbacks;

    TReplay m_replay;
    // Bytes gathered on the caller's side until they make a whole chunk: a download delivers
    // them in small pieces, and the threads should meet once per chunk, not once per piece.
    std::string m_pending;
    _xmlParserCtxt *m_ctxt = nullptr;
    std::thread m_thread;

    // Shared between the two threads, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_input;    // chunks not parsed yet
    std::vector<std::string> m_spareInput;
    bool m_inputEnded = false;
    std::deque<TAnswersBatch> m_ready;  // batches not replayed yet
    std::vector<TAnswersBatch> m_spareBatches;
    bool m_stop = false;
    bool m_done = false;                // the reading thread has handed over its last batch

    // The reading thread's own.
    TAnswersBatch m_batch;
    bool m_failed = false;
    // The last event is the start of a "v" element with nothing but text in it so far: most
    // values are, and they travel as one Value event.
    bool m_plainValue = false;
    // Set once the caller has stopped the reading: nothing more is recorded, and the parser is
    // stopped when the callback under way returns (stopping it frees the text the callback holds).
    bool m_halting = false;
};
