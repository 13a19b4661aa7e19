#include "app/dialogs/status_strip.h"

#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

TStatusStrip::TStatusStrip(const QString &stopName, const QString &stopText, int stateWidth, QWidget *parent)
    : QStatusBar(parent)
{
    setAccessibleName("Status");
    m_state = new QLabel(" Ready");
    if (stateWidth > 0)
        m_state->setMinimumWidth(stateWidth);
    addWidget(m_state, stateWidth > 0 ? 0 : 1);

    // The transfer's pieces are permanent: a hint shown in the strip must not hide a running
    // transfer's progress or its Stop button.
    m_progress = new QProgressBar;
    m_progress->setObjectName("pbMain");
    m_progress->setMaximumWidth(150);
    m_progress->setTextVisible(false);
    m_progress->hide();
    addPermanentWidget(m_progress);
    m_stop = new QPushButton(stopText);
    m_stop->setObjectName(stopName);
    m_stop->hide();
    addPermanentWidget(m_stop);
    // A picture of our own: a lock drawn as a character needs a font that has it, and a desktop
    // without one shows an empty box.
    m_padlock = new QLabel;
    const int side = m_padlock->style()->pixelMetric(QStyle::PM_SmallIconSize);
    m_padlock->setPixmap(QIcon(":/tavlo/padlock.png").pixmap(QSize(side, side)));
    m_padlock->setObjectName("imgSecure");
    m_padlock->setToolTip("Encrypted using SSL");
    m_padlock->setAccessibleName("Encrypted using SSL");
    m_padlock->hide();
    addPermanentWidget(m_padlock);
}
