#pragma once
// The strip at the foot of the windows that talk to the web service: the state text, then the
// progress bar and Stop button of the transfer under way, then the padlock shown while that
// transfer is encrypted. The windows lend its bar and padlock to transfers (ProgressBarDisplay).

#include <QStatusBar>

class QLabel;
class QProgressBar;
class QPushButton;

class TStatusStrip : public QStatusBar {
    Q_OBJECT
public:
    // `stopName` and `stopText` are the Stop button's object name and caption, which differ by
    // window. `stateWidth` is the state text's least width; 0 lets it take the room left over.
    TStatusStrip(const QString &stopName, const QString &stopText, int stateWidth, QWidget *parent = nullptr);

    // The state text (" Ready", " Sending..."); a window's temporary messages cover it.
    QLabel *StateText() const { return m_state; }
    QProgressBar *ProgressBar() const { return m_progress; }
    QPushButton *StopButton() const { return m_stop; }
    // Hidden until a transfer to an https address shows it; hint "Encrypted using SSL".
    QLabel *Padlock() const { return m_padlock; }

private:
    QLabel *m_state = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_stop = nullptr;
    QLabel *m_padlock = nullptr;
};
