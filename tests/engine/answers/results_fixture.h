#pragma once
// Builders for answers documents as the service sends them, and a progress bar that records
// what it was shown, for the loader, download and kill tests.

#include <string>
#include <utility>
#include <vector>

#include "engine/service/data_module.h"

// One "v" value of an answer.
using AnswerValue = std::pair<std::string, std::string>;

inline std::string XmlEscape(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// One "r" element: received at Stamp, submission key Key.
inline std::string AnswerRow(const std::string &stamp, const std::string &key, const std::vector<AnswerValue> &values)
{
    std::string r = "<r s=\"" + stamp + "\" k=\"" + key + "\">";
    for (const auto &[name, value] : values)
        r += "<v n=\"" + XmlEscape(name) + "\">" + XmlEscape(value) + "</v>";
    return r + "</r>";
}

// A whole answers document: status 0, the rows, then lastupdate (left out when empty).
inline std::string AnswersDocument(const std::vector<std::string> &rows, const std::string &lastUpdate = "",
                                   const std::string &statusCode = "0")
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?><results><status_code>" + statusCode +
                      "</status_code><result_count>" + std::to_string(rows.size()) + "</result_count>";
    for (const std::string &r : rows)
        doc += r;
    if (!lastUpdate.empty())
        doc += "<lastupdate>" + lastUpdate + "</lastupdate>";
    return doc + "</results>";
}

// A plain answer from Address with one unique id and extra values.
inline std::string SimpleRow(int key, const std::string &address, std::vector<AnswerValue> values = {})
{
    values.insert(values.begin(), {"remoteaddr", address});
    values.insert(values.begin(), {"uniqueid", "user" + std::to_string(key) + "@example.org"});
    return AnswerRow("20240301120000", std::to_string(key), values);
}

class RecordingProgress : public IProgressDisplay {
public:
    int position = 0;
    int maximum = 100;
    std::vector<int> positions;

    int Position() const override { return position; }
    void SetPosition(int p) override
    {
        position = p;
        positions.push_back(p);
    }
    int Maximum() const override { return maximum; }
    void SetMaximum(int m) override { maximum = m; }
    bool IsShowing() const override { return true; }
    void SetSecureIconVisible(bool) override {}
};
