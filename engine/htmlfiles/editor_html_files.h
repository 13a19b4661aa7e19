#pragma once
// The files the HTML editor saves and loads: UTF-16 text with a byte-order mark.

#include <string>

// What the two file routines need of an HTML editor.
class IEditorHtmlDocument {
public:
    virtual ~IEditorHtmlDocument() = default;
    virtual std::u16string DocumentHtml() const = 0;
    virtual void SetDocumentHtml(const std::u16string &html) = 0;
    // Clears (false) or sets the editor's changed flag.
    virtual void SetModified(bool modified) = 0;
};

// Writes the editor's document as UTF-16LE text with a byte-order mark, each line ended by
// CR LF (atomically), then clears its changed flag.
void SaveEditorHtml(IEditorHtmlDocument &editor, const std::string &fileName);
// Reads a file written so (or UTF-16BE / UTF-8 with their marks, or unmarked text) into the
// editor. Raises EFileError when the file cannot be opened.
void LoadEditorHtml(IEditorHtmlDocument &editor, const std::string &fileName);

// The file bytes SaveEditorHtml writes for `html`.
std::string EncodeEditorHtmlFile(const std::u16string &html);
// The text LoadEditorHtml gives the editor for the file bytes `bytes`.
std::u16string DecodeEditorHtmlFile(const std::string &bytes);
