// Writes the answer pages the browser checks look at: one page per question style, in English,
// French and Japanese, on each display template, into the folder given as the only argument,
// with "pages.json" listing them.
//
// The questions are those of page_fixture::AddEveryStyle with the texts of each language, so the
// pages carry every kind of field, the required marks, the comment and other boxes, and the
// e-mail field of the last page.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "questionnaire/html_page.h"
#include "questionnaire/question_render.h"
#include "questionnaire/sources.h"
#include "tests/questionnaire/page_fixture.h"

namespace {

// Pairs the id that MakeDocument passes to SetLanguage with the entry stored under that id in the
// document's language list; the bracketed part of the entry names the page encoding.
struct Language {
    const char *id;    // the document's language id
    const char *entry; // its language-list entry
};

// The outermost loop of main walks this table, so each language yields 2 templates times 12 style
// pages, 24 files, and the run writes 72 pages in all.
const Language kLanguages[] = {
    {"eng", "English[enc=iso-8859-1]"},
    {"fre", "French[enc=iso-8859-1]"},
    {"jpn", "Japanese[enc=utf-8]"},
};

// Texts of the fixture's questions and of the document, by English fixture text: English,
// French and Japanese as they appear in the page.
struct Texts {
    // InLanguage picks one of the three. In DocumentTexts an empty string means "set nothing",
    // because MakeDocument skips texts whose first byte is zero.
    const char *en, *fr, *ja;
};

// Built once on first use and shared by every Translate call. Keys are the exact English texts the
// fixture writes, so a fixture text missing from the table is left as it is. Some keys, such as
// the two grids and their inner copies, map to the same texts.
const std::map<std::string, Texts> &QuestionTexts()
{
    static const std::map<std::string, Texts> texts = {
        {"Pick one", {"How did you first hear about our service?", "Comment avez-vous connu notre service\xC2\xA0?",
                      "\xE5\xBD\x93\xE7\xA4\xBE\xE3\x81\xAE\xE3\x82\xB5\xE3\x83\xBC\xE3\x83\x93\xE3\x82\xB9\xE3\x82\x92\xE4\xBD\x95\xE3\x81\xA7\xE7\x9F\xA5\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x81\x8B\xEF\xBC\x9F"}},
        {"Alpha", {"From a friend or colleague", "Par un ami ou un coll\xC3\xA8gue",
                   "\xE5\x8F\x8B\xE4\xBA\xBA\xE3\x83\xBB\xE5\x90\x8C\xE5\x83\x9A\xE3\x81\x8B\xE3\x82\x89"}},
        {"Beta", {"An advertisement", "Une publicit\xC3\xA9", "\xE5\xBA\x83\xE5\x91\x8A"}},
        {"Gamma", {"A search engine", "Un moteur de recherche", "\xE6\xA4\x9C\xE7\xB4\xA2\xE3\x82\xA8\xE3\x83\xB3\xE3\x82\xB8\xE3\x83\xB3"}},
        {"Delta", {"Somewhere else entirely", "Tout \xC3\xA0 fait ailleurs", "\xE3\x81\x9D\xE3\x81\xAE\xE4\xBB\x96"}},
        {"Across", {"Would you recommend us?", "Nous recommanderiez-vous\xC2\xA0?",
                    "\xE5\xBD\x93\xE7\xA4\xBE\xE3\x82\x92\xE5\x8B\xA7\xE3\x82\x81\xE3\x81\xBE\xE3\x81\x99\xE3\x81\x8B\xEF\xBC\x9F"}},
        {"Pull down", {"Which plan do you use?", "Quelle formule utilisez-vous\xC2\xA0?",
                       "\xE3\x81\x94\xE5\x88\xA9\xE7\x94\xA8\xE3\x81\xAE\xE3\x83\x97\xE3\x83\xA9\xE3\x83\xB3\xE3\x81\xAF\xEF\xBC\x9F"}},
        {"Pick some", {"Which features do you use every week?", "Quelles fonctions utilisez-vous chaque semaine\xC2\xA0?",
                       "\xE6\xAF\x8E\xE9\x80\xB1\xE4\xBD\xBF\xE3\x81\x86\xE6\xA9\x9F\xE8\x83\xBD\xE3\x81\xAF\xEF\xBC\x9F"}},
        {"Code", {"Your three-digit branch code", "Le code \xC3\xA0 trois chiffres de votre agence",
                  "\xE6\x94\xAF\xE5\xBA\x97\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x89\xEF\xBC\x88\xE6\x95\xB0\xE5\xAD\x97\x33\xE6\xA1\x81\xEF\xBC\x89"}},
        {"Essay", {"What should we improve first?", "Que devrions-nous am\xC3\xA9liorer en premier\xC2\xA0?",
                   "\xE6\x9C\x80\xE5\x88\x9D\xE3\x81\xAB\xE6\x94\xB9\xE5\x96\x84\xE3\x81\x99\xE3\x81\xB9\xE3\x81\x8D\xE7\x82\xB9\xE3\x81\xAF\xEF\xBC\x9F"}},
        {"When", {"When did you join?", "Quand vous \xC3\xAA" "tes-vous inscrit\xC2\xA0?",
                  "\xE5\x85\xA5\xE4\xBC\x9A\xE6\x97\xA5"}},
        {"How many", {"How many people use it in your team?", "Combien de personnes l'utilisent dans votre \xC3\xA9quipe\xC2\xA0?",
                      "\xE3\x83\x81\xE3\x83\xBC\xE3\x83\xA0\xE3\x81\xAE\xE5\x88\xA9\xE7\x94\xA8\xE4\xBA\xBA\xE6\x95\xB0"}},
        {"<h3>Section</h3>", {"<h3>About your team</h3>", "<h3>\xC3\x80 propos de votre \xC3\xA9quipe</h3>",
                              "<h3>\xE3\x83\x81\xE3\x83\xBC\xE3\x83\xA0\xE3\x81\xAB\xE3\x81\xA4\xE3\x81\x84\xE3\x81\xA6</h3>"}},
        {"Grid one", {"How satisfied are you with each of these?", "\xC3\x8Ates-vous satisfait de chacun de ces points\xC2\xA0?",
                      "\xE5\x90\x84\xE9\xA0\x85\xE7\x9B\xAE\xE3\x81\xAE\xE6\xBA\x80\xE8\xB6\xB3\xE5\xBA\xA6"}},
        {"Grid many", {"Which of these apply to each product?", "Lesquels s'appliquent \xC3\xA0 chaque produit\xC2\xA0?",
                       "\xE5\x90\x84\xE8\xA3\xBD\xE5\x93\x81\xE3\x81\xAB\xE5\xBD\x93\xE3\x81\xA6\xE3\x81\xAF\xE3\x81\xBE\xE3\x82\x8B\xE3\x82\x82\xE3\x81\xAE"}},
        {"Grid pull", {"Rate each part of the visit", "Notez chaque \xC3\xA9tape de la visite",
                       "\xE6\x9D\xA5\xE5\xBA\x97\xE6\x99\x82\xE3\x81\xAE\xE8\xA9\x95\xE4\xBE\xA1"}},
        {"Inner grid", {"How satisfied are you with each of these?", "\xC3\x8Ates-vous satisfait de chacun de ces points\xC2\xA0?",
                        "\xE5\x90\x84\xE9\xA0\x85\xE7\x9B\xAE\xE3\x81\xAE\xE6\xBA\x80\xE8\xB6\xB3\xE5\xBA\xA6"}},
        {"Inner many", {"Which of these apply to each product?", "Lesquels s'appliquent \xC3\xA0 chaque produit\xC2\xA0?",
                        "\xE5\x90\x84\xE8\xA3\xBD\xE5\x93\x81\xE3\x81\xAB\xE5\xBD\x93\xE3\x81\xA6\xE3\x81\xAF\xE3\x81\xBE\xE3\x82\x8B\xE3\x82\x82\xE3\x81\xAE"}},
        {"Row one", {"Speed of the service", "Rapidit\xC3\xA9 du service", "\xE5\xAF\xBE\xE5\xBF\x9C\xE3\x81\xAE\xE9\x80\x9F\xE3\x81\x95"}},
        {"Row two", {"Friendliness of the staff", "Amabilit\xC3\xA9 du personnel",
                     "\xE3\x82\xB9\xE3\x82\xBF\xE3\x83\x83\xE3\x83\x95\xE3\x81\xAE\xE5\xAF\xBE\xE5\xBF\x9C"}},
        {"Block", {"Your details", "Vos coordonn\xC3\xA9" "es", "\xE3\x81\x8A\xE5\xAE\xA2\xE6\xA7\x98\xE6\x83\x85\xE5\xA0\xB1"}},
        {"Name", {"Full name", "Nom complet", "\xE6\xB0\x8F\xE5\x90\x8D"}},
        {"Born", {"Date of birth", "Date de naissance", "\xE7\x94\x9F\xE5\xB9\xB4\xE6\x9C\x88\xE6\x97\xA5"}},
        {"Count", {"Number of children", "Nombre d'enfants", "\xE3\x81\x8A\xE5\xAD\x90\xE6\xA7\x98\xE3\x81\xAE\xE4\xBA\xBA\xE6\x95\xB0"}},
        {"Rank these", {"Rank these in order of importance", "Classez-les par ordre d'importance",
                        "\xE9\x87\x8D\xE8\xA6\x81\xE3\x81\xAA\xE9\xA0\x86\xE3\x81\xAB\xE4\xB8\xA6\xE3\x81\xB9\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84"}},
        {"Group", {"About your last visit", "\xC3\x80 propos de votre derni\xC3\xA8re visite",
                   "\xE5\x89\x8D\xE5\x9B\x9E\xE3\x81\xAE\xE3\x81\x94\xE6\x9D\xA5\xE5\xBA\x97\xE3\x81\xAB\xE3\x81\xA4\xE3\x81\x84\xE3\x81\xA6"}},
    };
    return texts;
}

// The document's own texts in French and Japanese (English documents keep the defaults).
const std::vector<std::pair<int, Texts>> &DocumentTexts()
{
    // A list of pairs, not a map: MakeDocument applies them in order after the English copy. Only
    // the title, opening and closing texts have an English entry; every other English entry is
    // empty, so English documents keep their own defaults for those items.
    static const std::vector<std::pair<int, Texts>> texts = {
        {spTitle, {"Customer survey", "Enqu\xC3\xAA" "te client", "\xE3\x81\x8A\xE5\xAE\xA2\xE6\xA7\x98\xE3\x82\xA2\xE3\x83\xB3\xE3\x82\xB1\xE3\x83\xBC\xE3\x83\x88"}},
        {spOpeningText, {"Thank you for taking a few minutes to answer.", "Merci de prendre quelques minutes pour r\xC3\xA9pondre.",
                         "\xE3\x81\x94\xE5\x8D\x94\xE5\x8A\x9B\xE3\x81\x82\xE3\x82\x8A\xE3\x81\x8C\xE3\x81\xA8\xE3\x81\x86\xE3\x81\x94\xE3\x81\x96\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82"}},
        {spClosingText, {"Your answers help us a great deal.", "Vos r\xC3\xA9ponses nous aident beaucoup.",
                         "\xE3\x81\x94\xE5\x9B\x9E\xE7\xAD\x94\xE3\x81\xAF\xE5\xA4\xA7\xE5\x88\x87\xE3\x81\xAB\xE4\xBD\xBF\xE3\x82\x8F\xE3\x81\x9B\xE3\x81\xA6\xE3\x81\x84\xE3\x81\x9F\xE3\x81\xA0\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82"}},
        {spIfOther, {"", "Si autre, veuillez pr\xC3\xA9" "ciser", "\xE3\x81\x9D\xE3\x81\xAE\xE4\xBB\x96\xE3\x81\xAE\xE5\x86\x85\xE5\xAE\xB9"}},
        {spOtherSpecify, {"", "Autre (veuillez pr\xC3\xA9" "ciser)", "\xE3\x81\x9D\xE3\x81\xAE\xE4\xBB\x96\xEF\xBC\x88\xE5\x85\xB7\xE4\xBD\x93\xE7\x9A\x84\xE3\x81\xAB\xEF\xBC\x89"}},
        {spOther, {"", "Autre", "\xE3\x81\x9D\xE3\x81\xAE\xE4\xBB\x96"}},
        {spComments, {"", "Commentaires", "\xE3\x81\x94\xE6\x84\x8F\xE8\xA6\x8B"}},
        {spGotoNext, {"", "Page suivante", "\xE6\xAC\xA1\xE3\x81\xB8"}},
        {spPreviousPage, {"", "Page pr\xC3\xA9" "c\xC3\xA9" "dente", "\xE6\x88\xBB\xE3\x82\x8B"}},
        {spMustFormatAs, {"", "Format\xC2\xA0: ", "\xE5\xBD\xA2\xE5\xBC\x8F\xEF\xBC\x9A"}},
        {spEnterDate, {"", "Format\xC2\xA0: AAAA-MM-JJ", "\xE5\xBD\xA2\xE5\xBC\x8F\xEF\xBC\x9A" "YYYY-MM-DD"}},
        {spEnterEmail, {"", "Votre adresse e-mail\xC2\xA0:", "\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB\xE3\x82\xA2\xE3\x83\x89\xE3\x83\xAC\xE3\x82\xB9\xEF\xBC\x9A"}},
        {spSubmitSurvey, {"", "Envoyer", "\xE9\x80\x81\xE4\xBF\xA1"}},
        {spSelectOne, {"", "Choisissez", "\xE9\x81\xB8\xE6\x8A\x9E\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84"}},
        {spValidationEnterAValue, {"", "Veuillez remplir ce champ", "\xE5\x85\xA5\xE5\x8A\x9B\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84"}},
        {spValidationSelectOne, {"", "Veuillez choisir une r\xC3\xA9ponse", "\xE9\x81\xB8\xE6\x8A\x9E\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84"}},
    };
    return texts;
}

// Chooses the column by language id. "fre" gives fr, "jpn" gives ja, and any other id, "eng"
// included, falls back to en. For example, ("Beta", "fre") gives "Une publicit\xC3\xA9".
const char *InLanguage(const Texts &t, const std::string &language)
{
    return language == "fre" ? t.fr : language == "jpn" ? t.ja : t.en;
}

// Gives Q (and its responses and sub-questions) the texts of the document's language.
void Translate(TZqQuestion4 &q, const std::string &language)
{
    // One lookup table serves the question, each of its responses and, through the recursion
    // below, every sub-question.
    const auto &texts = QuestionTexts();
    // The fixture writes its texts in English; they are read there whatever the page's language.
    const auto english = [](const TZqXMLObject &o) {
        // Reads the English html_text node directly, whatever language is selected. A missing node
        // yields "", which matches no key, so that object keeps its text.
        return GetXMLValue(o.GetNode(), "language_items/language[@id='eng']/html_text", "");
    };
    const auto own = texts.find(english(q));
    if (own != texts.end())
        q.SetLanguageString(qpHtmlText, InLanguage(own->second, language));
    // Responses are translated in place, by index. Responses added before this call, such as the
    // extra "Delta" columns, are translated too.
    TZqResponseList4 &responses = *q.GetResponses();
    for (int i = 0; i < responses.GetCount(); ++i) {
        TZqResponse4 &r = *responses.GetResponse(i);
        const auto it = texts.find(english(r));
        if (it != texts.end())
            r.SetLanguageString(rpHtmlText, InLanguage(it->second, language));
    }
    // Recursion reaches container members, matrix rows and data-block fields at any depth. The
    // same language is passed down.
    TZqQuestionList4 &subs = *q.GetSubQuestions();
    for (int i = 0; i < subs.GetCount(); ++i)
        Translate(*subs.GetQuestion(i), language);
}

// Top-level questions of AddEveryStyle shown on each style's page.
struct StylePage {
    const char *name;
    // Indexes into the top-level list that AddEveryStyle builds. MakeDocument only tests
    // membership, so order here does not matter: {9, 7} shows question 7 and then question 9, in
    // list order.
    std::vector<int> questions;
};

// Twelve pages. Question 7 appears on three of them: numeric, header and pagebreak. Questions 10
// to 12 and 15 must be the matrices and the container that MakeDocument adjusts by index.
const StylePage kStylePages[] = {
    {"single", {0, 1, 2}},   {"multiple", {3}}, {"text", {4, 5}},      {"date", {6}},
    {"numeric", {7}},        {"hidden", {8}},   {"header", {9, 7}},    {"matrix", {10, 11, 12}},
    {"datablock", {13}},     {"rank", {14}},    {"pagebreak", {7, 16}}, {"container", {15}},
};

// Builds a one-language document, copies English texts into it when needed, applies the fixed
// texts and settings, adds every question style, and then disables the questions the style page
// does not list.
std::unique_ptr<TZqSurvey4> MakeDocument(const Language &language, const std::string &templateName,
                                         const StylePage &style)
{
    auto survey = TZqSurvey4::CreateNew();
    // Clearing the list first leaves the chosen language as the document's only entry.
    survey->LanguageList()->Clear();
    survey->LanguageList()->SetValue(language.id, language.entry);
    survey->SetLanguage(language.id);
    // A new document's texts are English; another language starts from them as a translator does.
    if (std::string(language.id) != "eng") {
        // English is selected just long enough to read its texts. Each later SetLanguageString
        // writes under whichever language is selected at that moment.
        survey->SetLanguage("eng");
        std::vector<std::pair<int, std::string>> english;
        // Reads every string index from 142 through 210. An index that throws is skipped, so gaps
        // in that range do not stop the copy.
        for (int index = 142; index <= 210; ++index) {
            try {
                english.emplace_back(index, survey->GetLanguageString(index));
            } catch (const std::exception &) {
                // an index without a language text
            }
        }
        survey->SetLanguage(language.id);
        // Empty English texts are not copied, so those items keep what the new language already
        // had.
        for (const auto &[index, text] : english)
            if (!text.empty())
                survey->SetLanguageString(index, text);
    }
    // Runs after the English copy, so these translations overwrite the copied English. For English
    // documents only the three non-empty entries are written.
    for (const auto &[index, texts] : DocumentTexts()) {
        const char *text = InLanguage(texts, language.id);
        if (*text)
            survey->SetLanguageString(index, text);
    }
    // Stored as a language string, so it applies to the language selected above, the only one in
    // the document.
    survey->SetLanguageString(spDisplayTemplateFilename, templateName);
    survey->SetBoolean(spOneResponsePerEmail, true);
    survey->SetBoolean(spIncludeProgressBar, true);
    // Every page's form is pointed at this local address, which nothing is expected to serve.
    survey->SetString(spPreviewAddress, "http://127.0.0.1:9/preview");

    page_fixture::AddEveryStyle(*survey);
    TZqQuestionList4 &list = *survey->GetQuestions();
    // Phones meet the widest parts: four matrix columns and a comment box under a matrix.
    for (int i = 10; i <= 12; ++i) {
        auto delta = TZqResponse4::CreateNew();
        delta->SetLanguageString(rpHtmlText, "Delta");
        list.GetQuestion(i)->GetResponses()->Add(*delta);
    }
    list.GetQuestion(10)->SetBoolean(qpIncludeComment, true);
    // Members shown numbered under their container, so the alerts' numbers can be compared.
    list.GetQuestion(15)->SetBoolean(qpSuppressSubnumbers, false);
    // Every top-level question is translated, shown or not; only qpDisabled decides whether the
    // page shows it.
    for (int i = 0; i < list.GetCount(); ++i) {
        TZqQuestion4 &q = *list.GetQuestion(i);
        bool shown = false;
        for (int wanted : style.questions)
            shown = shown || wanted == i;
        q.SetBoolean(qpDisabled, !shown);
        Translate(q, language.id);
    }
    return survey;
}

void WriteFile(const std::filesystem::path &path, const std::string &bytes)
{
    // Binary mode writes the generated bytes unchanged, with no newline conversion, so Latin-1 and
    // UTF-8 pages keep their bytes.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // A failed open or write both leave the stream failed. The exception carries the path and is
    // reported by main.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

// Exits with 2 on a wrong argument count, 1 on any std::exception, and 0 once every page and the
// index are written. Pages written before a failure are left on disk.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path out = argv[1];
        // Succeeds when the folder already exists, so reruns overwrite files in place.
        std::filesystem::create_directories(out);
        // Kept alive for the whole loop, so every document is created while these model sources
        // are in scope.
        ScopedModelSources sources{EncodeDate(2024, 3, 5), "tavlo_1.0.0.0"};
        // Loaded once and passed to every GenerateHTML call.
        auto sheet = TZqQuestionStylesheet::LoadFromFile(page_fixture::StylesheetPath());
        // The JSON index is built by hand. Every value comes from the fixed tables above, so the
        // strings go in unquoted beyond the surrounding double quotes.
        std::string index = "[\n";
        for (const Language &language : kLanguages)
            for (const char *templateName : {"white", "overlap_blue"})
                for (const StylePage &style : kStylePages) {
                    auto survey = MakeDocument(language, templateName, style);
                    const std::string html =
                        GenerateHTML(*survey, true, page_fixture::TemplatesDir() + "Display/", false,
                                     sheet.get(), "", 0, nullptr, false, false);
                    const std::string name =
                        std::string(language.id) + "-" + templateName + "-" + style.name + ".html";
                    WriteFile(out / name, html);
                    // The index starts as "[\n", two characters, so the first entry gets no
                    // separator. Every later entry, seeing a longer string, is preceded by ",\n".
                    index += std::string(index.size() > 2 ? ",\n" : "") + "  {\"file\": \"" + name +
                             "\", \"language\": \"" + language.id + "\", \"template\": \"" +
                             templateName + "\", \"style\": \"" + style.name + "\"}";
                }
        // Written only after every page succeeded, so a pages.json present on disk lists files
        // that were all written.
        WriteFile(out / "pages.json", index + "\n]\n");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "page_gallery: %s\n", e.what());
        return 1;
    }
    return 0;
}
