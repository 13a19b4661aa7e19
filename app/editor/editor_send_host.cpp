/*
 * Passes each ISendHost request from the send action to the editor window's document, widgets and
 * host, or to the global message boxes. Calls that reach the editor's widgets check each pointer
 * for null, and skip that widget or give an empty string when it is missing. The busy cursor is
 * tracked in m_busy, so repeated SetBusyCursor calls with the same state change nothing, and the
 * destructor takes back an override a send left on.
 */
#include "app/editor/editor_send_host.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include "engine/settings/main_settings.h"
#include "app/dialogs/dialog_helpers.h"
#include "app/editor/editor_window.h"
#include "app/sending/sending_dialogs.h"
#include "engine/service/tavlo_service.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"

TEditorSendHost::TEditorSendHost(TfrmSurveyEditor &editor,
                                 std::function<TavloSvcSettings()> serviceSettings,
                                 MailSession *mail)
    : m_editor(editor), m_serviceSettings(std::move(serviceSettings)), m_mail(mail)
{
    // The progress display is made only when both the bar and the padlock exist, and they are not
    // checked again, so otherwise Progress() returns null for the whole life of this host.
    if (m_editor.pbMain != nullptr && m_editor.imgSecure != nullptr)
        m_progress = std::make_unique<ProgressBarDisplay>(*m_editor.pbMain, *m_editor.imgSecure);
}

TEditorSendHost::~TEditorSendHost()
{
    // Restores the cursor if this host is destroyed while still busy; when it is not busy the call
    // does nothing.
    SetBusyCursor(false);
}

TZqSurvey4 &TEditorSendHost::Survey()
{
    return m_editor.Survey();
}

bool TEditorSendHost::ResendMode() const
{
    return m_editor.ResendMode;
}

void TEditorSendHost::SaveSurvey()
{
    m_editor.SaveSurvey();
}

const TMainSettings &TEditorSendHost::MainSettings() const
{
    return m_editor.Host().Settings();
}

std::string TEditorSendHost::TemplatesFolder() const
{
    return m_editor.Host().TemplatesFolder();
}

TavloSvcSettings TEditorSendHost::ServiceSettings() const
{
    // With no settings function given, an empty TavloSvcSettings{} is returned instead.
    return m_serviceSettings ? m_serviceSettings() : TavloSvcSettings{};
}

std::u16string TEditorSendHost::AddressText() const
{
    return m_editor.memAddresses != nullptr ? Utf16FromQString(m_editor.memAddresses->toPlainText())
                                            : std::u16string();
}

void TEditorSendHost::SetAddressText(const std::u16string &text)
{
    // The box's change handler marks the document modified and resizes the To panel.
    if (m_editor.memAddresses != nullptr)
        m_editor.memAddresses->setPlainText(QStringFromUtf16(text));
}

std::u16string TEditorSendHost::SubjectText() const
{
    return m_editor.eSubject != nullptr ? Utf16FromQString(m_editor.eSubject->text())
                                        : std::u16string();
}

TdmMain *TEditorSendHost::DataModule()
{
    return m_editor.DataModule();
}

void TEditorSendHost::ShowError(const std::string &message)
{
    ::ShowError(message);
}

void TEditorSendHost::ShowInformation(const std::string &message)
{
    ::ShowInformation(message);
}

bool TEditorSendHost::AskYesNo(const std::string &message, bool defaultYes,
                               const std::string &caption)
{
    return ::AskYesNo(message, defaultYes, caption);
}

void TEditorSendHost::ShowPage(TEditorPage page)
{
    QWidget *widget = page == TEditorPage::Questions ? m_editor.tsQuestions : m_editor.tsInvitation;
    if (m_editor.pcMain != nullptr && widget != nullptr)
        m_editor.pcMain->setCurrentWidget(widget);
}

void TEditorSendHost::SetBusyCursor(bool busy)
{
    // Qt's override cursors stack, so each set needs exactly one restore; returning early on an
    // unchanged state keeps the two paired, e.g. true, true, false leaves no override behind.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TEditorSendHost::SetSendEnabled(bool enabled)
{
    if (m_editor.aSendSurvey != nullptr)
        m_editor.aSendSurvey->setEnabled(enabled);
}

void TEditorSendHost::ShowProgress(bool visible)
{
    // The bar and the Stop button appear and disappear together; the padlock is not touched here.
    if (m_editor.pbMain != nullptr)
        m_editor.pbMain->setVisible(visible);
    if (m_editor.btnStop != nullptr)
        m_editor.btnStop->setVisible(visible);
}

IProgressDisplay *TEditorSendHost::Progress()
{
    return m_progress.get();
}

void TEditorSendHost::SetStatusText(const std::string &text)
{
    if (m_editor.sbMainText != nullptr)
        m_editor.sbMainText->setText(QStringFromUtf8(text));
}

void TEditorSendHost::ProcessEvents()
{
    QCoreApplication::processEvents();
}

void TEditorSendHost::ShowLocation(const std::string &address)
{
    // A showLocation set from outside replaces the modal TfrmNoInvite dialog, which would
    // otherwise wait until the user closes it.
    if (showLocation) {
        showLocation(address);
        return;
    }
    TfrmNoInvite dialog(&m_editor);
    dialog.SetAddress(address);
    dialog.exec();
}

void TEditorSendHost::CloseEditor()
{
    // close() goes through the editor's closeEvent: while a send is busy that only sets
    // m_closeAfterSend, and the window closes once aSendSurveyExecute returns.
    m_editor.close();
}
