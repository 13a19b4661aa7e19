#pragma once
// An HTML editor's document reduced to its text and its changed flag, for the routines that
// save, load and replace what an editor holds.

#include "engine/htmlfiles/editor_html_files.h"

#include <string>

class FakeHtmlDocument : public IEditorHtmlDocument {
public:
    std::u16string DocumentHtml() const override { return html; }
    void SetDocumentHtml(const std::u16string &h) override { html = h; }
    void SetModified(bool m) override { modified = m; }

    std::u16string html;
    bool modified = true;
};
