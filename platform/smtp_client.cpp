#include "platform/smtp_client.h"

#include "platform/curl_runner.h"
#include "foundation/text_utils.h"

#include <algorithm>
#include <cstring>

namespace {

std::string SmtpUrl(const SmtpConnectionSettings &settings)
{
    const char *scheme = settings.security == SmtpSecurity::ImplicitTls ? "smtps://" : "smtp://";
    const bool ipv6 = settings.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + settings.host + "]" : settings.host;
    return scheme + host + ":" + std::to_string(settings.port);
}

std::string TrimLineEnds(std::string text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The server said no when its reply code starts with 4 or 5.
bool IsRefusal(const std::string &reply)
{
    return !reply.empty() && (reply[0] == '4' || reply[0] == '5');
}

// An address goes into "MAIL FROM:<...>" and "RCPT TO:<...>" as it is, so it must not be able
// to end that command or start another. Servers without SMTPUTF8 refuse anything beyond ASCII
// with replies that name no address; saying so before the first message goes is clearer.
void CheckEnvelopeAddress(const std::string &address)
{
    const bool bad = address.empty() || std::any_of(address.begin(), address.end(), [](char c) {
                         const unsigned char u = static_cast<unsigned char>(c);
                         return u < 0x20 || u >= 0x7F || c == '<' || c == '>';
                     });
    if (bad)
        throw ESmtpError("Invalid e-mail address: \"" + address + "\"");
}

size_t DiscardBody(char *, size_t size, size_t count, void *)
{
    return size * count;
}

struct UploadSource {
    const std::string *bytes = nullptr;
    size_t offset = 0;
    CurlRunState *const *run = nullptr;  // the state of the run in progress, if any
};

size_t ReadFromString(char *buffer, size_t size, size_t count, void *user)
{
    auto *source = static_cast<UploadSource *>(user);
    const size_t left = source->bytes->size() - source->offset;
    const size_t length = std::min(left, size * count);
    std::memcpy(buffer, source->bytes->data() + source->offset, length);
    source->offset += length;
    if (*source->run)
        ++(*source->run)->activity;
    return length;
}

// The address of an outgoing "RCPT TO:<address>" command, empty for any other command.
std::string RecipientOfCommand(const std::string &command)
{
    static const std::string lead = "RCPT TO:<";
    if (command.compare(0, lead.size(), lead) != 0)
        return {};
    const std::size_t end = command.find('>', lead.size());
    return end == std::string::npos ? std::string() : command.substr(lead.size(), end - lead.size());
}

}  // namespace

std::string DescribeRefusals(const std::vector<SmtpRefusal> &refusals)
{
    std::string text;
    for (const SmtpRefusal &r : refusals) {
        if (!text.empty())
            text += "\r\n";
        text += r.address + ": " + r.reply;
    }
    return text;
}

ESmtpRecipientsRefused::ESmtpRecipientsRefused(std::vector<SmtpRefusal> refusals)
    : ESmtpError("The server refused every recipient:\r\n" + DescribeRefusals(refusals)),
      m_refusals(std::move(refusals))
{
}

struct SmtpClient::Impl {
    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    bool connected = false;
    SmtpConnectionSettings settings;
    // The server's reply to the last command; what the user needs to see when it refuses.
    std::string reply;
    std::string refusal;  // the last 4xx/5xx reply of the current run
    CurlRunState *run = nullptr;
    bool authSent = false;          // an AUTH command went out on this connection
    std::string pendingRecipient;   // the RCPT TO awaiting its reply
    std::vector<SmtpRefusal> refusedRecipients;  // of the message being sent

    ~Impl() { Close(); }

    void Close()
    {
        // Cleaning up the multi closes its cached connection, saying QUIT first.
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        easy = nullptr;
        multi = nullptr;
        connected = false;
    }

    static int Debug(CURL *, curl_infotype type, char *data, size_t size, void *user)
    {
        auto *impl = static_cast<Impl *>(user);
        // Only the server's replies are kept; our own commands (the log-in among them) are not.
        if (type == CURLINFO_HEADER_OUT) {
            impl->reply.clear();
            const std::string command(data, size);
            if (command.compare(0, 5, "AUTH ") == 0)
                impl->authSent = true;
            impl->pendingRecipient = RecipientOfCommand(command);
        } else if (type == CURLINFO_HEADER_IN) {
            impl->TakeReplyText(std::string(data, size));
            if (impl->run)
                ++impl->run->activity;
        }
        return 0;
    }

    // Collects reply lines; a line with a blank after its code ends the reply. The last refusal
    // is kept apart, as libcurl may still say QUIT after it before giving up.
    void TakeReplyText(const std::string &text)
    {
        // Only the reply's beginning is ever shown, so a server that goes on and on is not kept.
        if (reply.size() <= kMaxMessageTextBytes)
            reply += text;
        const std::string lastLines = TrimLineEnds(text);
        const size_t lineStart = lastLines.rfind('\n');
        const std::string last = lineStart == std::string::npos ? lastLines : lastLines.substr(lineStart + 1);
        const bool complete = last.size() == 3 || (last.size() > 3 && last[3] == ' ');
        if (!complete)
            return;
        const std::string trimmed = CutForMessage(TrimLineEnds(reply));
        if (IsRefusal(trimmed)) {
            refusal = trimmed;
            if (!pendingRecipient.empty())
                refusedRecipients.push_back({pendingRecipient, trimmed});
        }
        pendingRecipient.clear();
    }

    void Open(const SmtpConnectionSettings &s)
    {
        Close();
        EnsureCurlGlobalInit();
        settings = s;
        authSent = false;
        multi = curl_multi_init();
        easy = curl_easy_init();
        if (!multi || !easy)
            throw ESmtpError("Could not set up the SMTP connection.");
        curl_easy_setopt(easy, CURLOPT_URL, SmtpUrl(s).c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_USE_SSL,
                         static_cast<long>(s.security == SmtpSecurity::StartTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
        if (s.authenticate) {
            curl_easy_setopt(easy, CURLOPT_USERNAME, s.user.c_str());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, s.password.c_str());
            curl_easy_setopt(easy, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
        }
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Impl::Debug);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &DiscardBody);
    }

    void Run(const TransferHooks &hooks)
    {
        CurlRunState state;
        state.hooks = &hooks;
        state.mailServer = true;
        run = &state;
        refusal.clear();
        ApplyConnectionSettings(easy, settings.connection, state);
        CurlRunResult result;
        try {
            result = RunCurl(multi, easy, state, settings.connection);
        } catch (...) {
            run = nullptr;
            Close();
            throw;
        }
        run = nullptr;
        if (result.code == CURLE_OK && !result.cancelled && !result.stalled)
            return;
        const std::string why = refusal.empty() || result.cancelled || result.stalled ? result.error : refusal;
        Close();
        throw ESmtpError(why);
    }
};

SmtpClient::SmtpClient() : m_impl(std::make_unique<Impl>()) {}

SmtpClient::~SmtpClient() = default;

void SmtpClient::Connect(const SmtpConnectionSettings &settings, const TransferHooks &hooks)
{
    m_impl->Open(settings);
    // A harmless NOOP makes libcurl go through greeting, STARTTLS and log-in now, so a refusal
    // surfaces here; the connection then stays open for the messages that follow.
    curl_easy_setopt(m_impl->easy, CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(m_impl->easy, CURLOPT_UPLOAD, 0L);
    m_impl->Run(hooks);
    if (m_impl->settings.authenticate && !m_impl->authSent) {
        m_impl->Close();
        throw ESmtpError("The SMTP server did not offer a log-in, so the mail cannot be sent with "
                         "authentication. Many servers offer the log-in only on an encrypted "
                         "connection: choose STARTTLS (or SSL/TLS) in the SMTP settings.");
    }
    m_impl->connected = true;
}

std::vector<SmtpRefusal> SmtpClient::Send(const std::string &envelopeFrom, const std::vector<std::string> &recipients,
                      const std::string &message, const TransferHooks &hooks)
{
    if (!m_impl->connected)
        throw ESmtpError("Not connected to the SMTP server.");
    if (recipients.empty())
        throw ESmtpError("The message has no recipients.");
    CheckEnvelopeAddress(envelopeFrom);
    for (const std::string &address : recipients)
        CheckEnvelopeAddress(address);
    CURL *easy = m_impl->easy;
    curl_slist *rcpt = nullptr;
    for (const std::string &address : recipients)
        rcpt = curl_slist_append(rcpt, ("<" + address + ">").c_str());

    UploadSource source{&message, 0, &m_impl->run};
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, static_cast<char *>(nullptr));
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, ("<" + envelopeFrom + ">").c_str());
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ReadFromString);
    curl_easy_setopt(easy, CURLOPT_READDATA, &source);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    // One refused recipient must not keep the message from the others.
#if LIBCURL_VERSION_NUM >= 0x080200
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT_ALLOWFAILS, 1L);
#else
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
#endif
    m_impl->refusedRecipients.clear();
    m_impl->pendingRecipient.clear();
    try {
        m_impl->Run(hooks);
    } catch (const ESmtpError &) {
        curl_slist_free_all(rcpt);
        if (!m_impl->refusedRecipients.empty() && m_impl->refusedRecipients.size() >= recipients.size())
            throw ESmtpRecipientsRefused(m_impl->refusedRecipients);
        throw;
    } catch (...) {
        curl_slist_free_all(rcpt);
        throw;
    }
    if (m_impl->easy) {
        curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, static_cast<curl_slist *>(nullptr));
        curl_easy_setopt(easy, CURLOPT_READDATA, static_cast<void *>(nullptr));
    }
    curl_slist_free_all(rcpt);
    return m_impl->refusedRecipients;
}

void SmtpClient::Disconnect()
{
    m_impl->Close();
}

bool SmtpClient::Connected() const
{
    return m_impl->connected;
}
