#include "engine/answers/answers_reader.h"

#include "foundation/exceptions.h"
#include "foundation/text_utils.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>

namespace {

// Bytes parsed at once, and how many such pieces may wait: enough to keep the thread busy, few
// enough to bound the memory whatever the document's size.
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr std::size_t kMaxWaitingChunks = 8;
// Events and bytes in a batch (a batch may end inside a long text), and how many batches may
// wait for the loader.
constexpr std::size_t kBatchEvents = 4096;
constexpr std::size_t kBatchBytes = 256 * 1024;
constexpr std::size_t kMaxWaitingBatches = 8;

std::string parserErrorText(xmlParserCtxtPtr ctxt)
{
    const xmlError *error = xmlCtxtGetLastError(ctxt);
    if (!error || !error->message)
        return "The answers document is not well-formed.";
    std::string text = TrimBlanks(error->message);
    if (error->line > 0)
        text += " (line " + std::to_string(error->line) + ")";
    return text;
}

const char *chars(const xmlChar *text)
{
    return reinterpret_cast<const char *>(text);
}

} // namespace

// The parser's callbacks: each records what it was told, nothing more. An exception (only
// running out of memory can raise one) never enters the parser: it ends the reading instead.
struct TAnswersReaderCallbacks {
    template <typename F>
    static void guarded(void *ctx, F &&f)
    {
        auto *reader = static_cast<TAnswersReader *>(ctx);
        if (reader->m_halting)
            return;
        try {
            f(*reader);
        } catch (const std::exception &e) {
            reader->recordFailure(e.what());
            reader->m_halting = true;
        }
        // Only now: stopping the parser frees the input that the callback's texts point into.
        if (reader->m_halting)
            xmlStopParser(reader->m_ctxt);
    }

    // "prefix:local", or the local name alone, straight into the batch.
    static void recordName(TAnswersReader &r, TAnswersEvent::Kind type, const xmlChar *prefix,
                           const xmlChar *localName, uint32_t count)
    {
        if (!prefix) {
            r.record(type, chars(localName), std::strlen(chars(localName)), count);
            return;
        }
        std::string name = chars(prefix);
        name += ':';
        name += chars(localName);
        r.record(type, name.data(), name.size(), count);
    }

    static void onStartElement(void *ctx, const xmlChar *localName, const xmlChar *prefix, const xmlChar *, int,
                               const xmlChar **, int attributeCount, int, const xmlChar **attributes)
    {
        guarded(ctx, [&](TAnswersReader &r) {
            if (!prefix && localName[0] == 'v' && localName[1] == 0) {
                // A value, most of any document: only its name is kept.
                for (int i = 0; i < attributeCount; ++i) {
                    const xmlChar **a = attributes + 5 * i; // local name, prefix, URI, value, value end
                    if (!a[1] && a[0][0] == 'n' && a[0][1] == 0) {
                        const auto length = static_cast<size_t>(a[4] - a[3]);
                        r.record(TAnswersEvent::ValueStart, chars(a[3]), length, static_cast<uint32_t>(length));
                        r.m_plainValue = true;
                        return;
                    }
                }
                r.record(TAnswersEvent::ValueNoName, nullptr, 0);
                return;
            }
            recordName(r, TAnswersEvent::ElementStart, prefix, localName, static_cast<uint32_t>(attributeCount));
            for (int i = 0; i < attributeCount; ++i) {
                const xmlChar **a = attributes + 5 * i;
                recordName(r, TAnswersEvent::Attribute, a[1], a[0], 0);
                r.record(TAnswersEvent::Attribute, chars(a[3]), static_cast<size_t>(a[4] - a[3]));
            }
        });
    }

    static void onEndElement(void *ctx, const xmlChar *localName, const xmlChar *prefix, const xmlChar *)
    {
        guarded(ctx, [&](TAnswersReader &r) {
            if (!prefix && localName[0] == 'v' && localName[1] == 0)
                r.recordValueEnd();
            else
                recordName(r, TAnswersEvent::ElementEnd, prefix, localName, 0);
        });
    }

    static void onCharacters(void *ctx, const xmlChar *text, int length)
    {
        guarded(ctx, [&](TAnswersReader &r) { r.recordText(chars(text), static_cast<size_t>(length)); });
    }

    // Diagnostics are read from the context once a chunk is parsed; nothing is printed.
    static void onStructuredError(void *, xmlErrorPtr) {}
};

TAnswersReader::TAnswersReader(const std::string &Head, TReplay Replay) : m_replay(std::move(Replay))
{
    xmlInitParser(); // once per program, before a second thread uses the library
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = TAnswersReaderCallbacks::onStartElement;
    sax.endElementNs = TAnswersReaderCallbacks::onEndElement;
    sax.characters = TAnswersReaderCallbacks::onCharacters;
    sax.cdataBlock = TAnswersReaderCallbacks::onCharacters;
    sax.serror = TAnswersReaderCallbacks::onStructuredError;
    // The reader is the callbacks' own data, which also keeps the parser from declaring and
    // expanding the document's entities behind its back.
    m_ctxt = xmlCreatePushParserCtxt(&sax, this, Head.data(), static_cast<int>(Head.size()), nullptr);
    if (!m_ctxt)
        throw Exception("Could not start the XML parser.");
    xmlCtxtUseOptions(m_ctxt, XML_PARSE_NONET);
    m_thread = std::thread([this] { run(); });
}

TAnswersReader::~TAnswersReader()
{
    Stop();
    if (m_thread.joinable())
        m_thread.join();
    xmlFreeDoc(m_ctxt->myDoc);
    m_ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(m_ctxt);
}

// ---- the caller's thread -----------------------------------------------------------------------

void TAnswersReader::Push(const char *Data, std::size_t Length)
{
    while (Length > 0) {
        const std::size_t piece = std::min(Length, kChunkSize - m_pending.size());
        m_pending.append(Data, piece);
        Data += piece;
        Length -= piece;
        if (m_pending.size() == kChunkSize)
            enqueue(m_pending);
    }
    replayReady(false);
}

// Hands a chunk to the reading thread, leaving Chunk empty.
void TAnswersReader::enqueue(std::string &Chunk)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // While the thread is behind, the waiting batches are replayed: they are what holds it
        // up when it waits for room of its own.
        while (!m_stop && m_input.size() >= kMaxWaitingChunks) {
            if (m_ready.empty()) {
                m_changed.wait(lock);
                continue;
            }
            lock.unlock();
            replayReady(false);
            lock.lock();
        }
        if (m_stop) {
            Chunk.clear();
            return;
        }
        m_input.push_back(std::move(Chunk));
        Chunk.clear();
        if (!m_spareInput.empty()) {
            Chunk = std::move(m_spareInput.back()); // its room, for the next one
            m_spareInput.pop_back();
            Chunk.clear();
        }
    }
    m_changed.notify_all();
}

void TAnswersReader::Finish()
{
    if (!m_pending.empty())
        enqueue(m_pending);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inputEnded = true;
    }
    m_changed.notify_all();
    replayReady(true);
    if (m_thread.joinable())
        m_thread.join();
}

void TAnswersReader::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_ready.clear();
    }
    m_changed.notify_all();
}

// Replays the batches that are ready; with Wait, every batch until the thread is done.
void TAnswersReader::replayReady(bool Wait)
{
    for (;;) {
        TAnswersBatch batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (Wait)
                m_changed.wait(lock, [this] { return m_stop || m_done || !m_ready.empty(); });
            if (m_stop || m_ready.empty())
                return;
            batch = std::move(m_ready.front());
            m_ready.pop_front();
        }
        m_changed.notify_all();
        m_replay(batch);
        batch.Events.clear();
        batch.Bytes.clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spareBatches.push_back(std::move(batch));
    }
}

// ---- the reading thread ------------------------------------------------------------------------

void TAnswersReader::run()
{
    std::string chunk;
    for (;;) {
        bool last = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_input.empty() && !m_inputEnded && !m_stop) {
                // Nothing to parse for now: what was read so far goes to the caller at once,
                // so a slow download still shows its rows as they come.
                lock.unlock();
                handOver();
                lock.lock();
            }
            m_changed.wait(lock, [this] { return m_stop || m_inputEnded || !m_input.empty(); });
            if (m_stop)
                break;
            if (!m_input.empty()) {
                m_spareInput.push_back(std::move(chunk));
                chunk = std::move(m_input.front());
                m_input.pop_front();
            } else {
                last = true;
            }
        }
        m_changed.notify_all();
        parse(last ? std::string() : chunk, last);
        if (last || m_failed)
            break;
    }
    handOver();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
}

void TAnswersReader::parse(const std::string &Chunk, bool Last)
{
    xmlParseChunk(m_ctxt, Chunk.data(), static_cast<int>(Chunk.size()), Last ? 1 : 0);
    if (!m_failed && !m_ctxt->wellFormed)
        recordFailure(parserErrorText(m_ctxt)); // nothing after a fatal error is read
}

void TAnswersReader::record(TAnswersEvent::Kind Type, const char *Text, std::size_t Length, uint32_t Count)
{
    m_plainValue = false;
    std::vector<TAnswersEvent> &events = m_batch.Events;
    if ((events.size() >= kBatchEvents || m_batch.Bytes.size() >= kBatchBytes) && Type != TAnswersEvent::Attribute)
        handOver();
    if (m_halting)
        return;
    events.push_back({Type, Count, static_cast<uint32_t>(m_batch.Bytes.size()), static_cast<uint32_t>(Length)});
    if (Length > 0)
        m_batch.Bytes.append(Text, Length);
}

// Character data comes in pieces; the loader only ever joins them, so they join here, after
// the value's name when they are a plain value's text.
void TAnswersReader::recordText(const char *Text, std::size_t Length)
{
    std::vector<TAnswersEvent> &events = m_batch.Events;
    if (m_batch.Bytes.size() + Length > kBatchBytes)
        handOver(); // a long text goes on in the next batch
    if (m_halting)
        return;
    if (!events.empty() && (m_plainValue || events.back().Type == TAnswersEvent::Text)) {
        m_batch.Bytes.append(Text, Length);
        events.back().Length += static_cast<uint32_t>(Length);
        return;
    }
    record(TAnswersEvent::Text, Text, Length);
}

void TAnswersReader::recordValueEnd()
{
    if (m_plainValue) {
        m_batch.Events.back().Type = TAnswersEvent::Value;
        m_plainValue = false;
        return;
    }
    record(TAnswersEvent::ValueEnd, nullptr, 0);
}

void TAnswersReader::recordFailure(const std::string &Message)
{
    if (m_failed)
        return;
    m_failed = true;
    record(TAnswersEvent::Failure, Message.data(), Message.size());
}

// Hands the batch over, waiting while too many wait already.
void TAnswersReader::handOver()
{
    m_plainValue = false; // the next text starts an event of its own
    if (m_batch.Events.empty())
        return;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stop || m_ready.size() < kMaxWaitingBatches; });
        if (m_stop) {
            m_batch.Events.clear();
            m_batch.Bytes.clear();
            m_halting = true; // the callback under way stops the parser when it returns
            return;
        }
        m_ready.push_back(std::move(m_batch));
        m_batch = TAnswersBatch();
        if (!m_spareBatches.empty()) {
            m_batch = std::move(m_spareBatches.back());
            m_spareBatches.pop_back();
        }
    }
    m_changed.notify_all();
}
