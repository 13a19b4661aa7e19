#pragma once
// The invitation's formatting toolbar. The editor window adds it above the invitation and calls
// UpdateStates from its UpdateControls.

#include "app/sending/html_format_bar.h"

class HtmlEditor;

// The shared formatting bar with the invitation's names and the questionnaire link at its end.
class TInvitationFormatBar : public THtmlFormatBar {
public:
    explicit TInvitationFormatBar(HtmlEditor &editor, QWidget *parent = nullptr);

    // Enabled states from the editor; `enabled` is false off the invitation page.
    void UpdateStates(bool enabled) override;

    void aInsertSurveyHyperlinkExecute();

    QAction *aInsertSurveyHyperlink = nullptr;
};
