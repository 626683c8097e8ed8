/*
 * Builds the status window and serves three ways of running it: shown plainly, inside its own loop
 * through ShowModal, or through setModal, which blocks the other windows and returns at once. The
 * buttons, Escape and reject all arrive in done, which ends the loop if FInModalLoop is set and
 * otherwise only records the result for the caller to read from result(). Progress setters store
 * their value first and then let applyProgress bring the bar into line. What setModal blocked is
 * given back by unsetModal, at the latest from the destructor.
 */
#include "ui/StatusForm.h"

#include "ui/UserInterface.h"
#include "ui/WindowBlocker.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QVBoxLayout>

// The information line: wrapped, vertically centred, with an ellipsis at the
// end when the text needs more lines than there is room for.
class TStatusInfoLabel : public QWidget {
public:
    explicit TStatusInfoLabel(QWidget *parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    QString Text() const { return FText; }
    void SetText(const QString &text)
    {
        FText = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QFontMetrics fm = fontMetrics();
        const int lineHeight = fm.lineSpacing();
        // A height of 50 with lines of 16 gives room 3: two wrapped lines, then one with the rest.
        // The minimum of 1 matters for a very low label: with room 0 the test against room - 1
        // would never match and nothing would be elided.
        const int room = std::max(1, height() / lineHeight);

        QStringList lines;
        QTextLayout layout(FText, font());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides where the line breaks, so it must be set before the line's start
            // and length are used.
            line.setLineWidth(width());
            if (lines.size() == room - 1) {
                // The last line that fits takes the rest of the text, elided.
                lines.append(fm.elidedText(FText.mid(line.textStart()).simplified(), Qt::ElideRight, width()));
                break;
            }
            lines.append(FText.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();

        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // Two lines of 16 in a height of 60 start at (60 - 32) / 2 = 14, the second at 30.
        int y = (height() - int(lines.size()) * lineHeight) / 2;
        for (const QString &line : lines) {
            painter.drawText(QRect(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight;
        }
    }

private:
    QString FText;
};

TStatusForm::TStatusForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Статус"));

    auto *pabInfo = new QWidget(this);
    auto *info = new QVBoxLayout(pabInfo);
    info->setContentsMargins(8, 8, 8, 8);
    info->setSpacing(0);
    labCaption = new QLabel(QStringLiteral("Выполнение..."), pabInfo);
    labCaption->setFixedHeight(19);
    labCaption->setTextFormat(Qt::PlainText); // task texts come from the server
    labInfo = new TStatusInfoLabel(pabInfo);
    FProgressBar = new QProgressBar(pabInfo);
    FProgressBar->setFixedHeight(16);
    FProgressBar->setTextVisible(false);
    info->addWidget(labCaption);
    info->addWidget(labInfo, 1);
    info->addWidget(FProgressBar);

    auto *panButtons = new QWidget(this);
    panButtons->setFixedHeight(30);
    auto *buttons = new QHBoxLayout(panButtons);
    buttons->setContentsMargins(8, 2, 8, 8);
    buttons->setSpacing(6);
    buttons->addStretch(1);
    btnBackground = new QPushButton(QStringLiteral("Скрыть"), panButtons);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), panButtons);
    for (QPushButton *b : {btnBackground, btnCancel}) {
        b->setFixedSize(80, 20);
        // Inside a QDialog push buttons are auto-default; with that off, Enter presses neither
        // button by accident.
        b->setAutoDefault(false);
        buttons->addWidget(b, 0, Qt::AlignTop);
    }
    connect(btnBackground, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(pabInfo, 1);
    form->addWidget(panButtons);

    resize(471, 141);
    // Centres by the size set just above, so the resize must come first. Without a screen the
    // position is left to the window system.
    if (QScreen *scr = QGuiApplication::primaryScreen())
        move(scr->availableGeometry().center() - rect().center());
    applyProgress();
}

TStatusForm::~TStatusForm()
{
    // Blocked windows must never outlive the window that blocked them.
    unsetModal();
}

QString TStatusForm::Caption() const
{
    return labCaption->text();
}

void TStatusForm::SetCaption(const QString &caption)
{
    labCaption->setText(caption);
}

QString TStatusForm::Info() const
{
    return labInfo->Text();
}

void TStatusForm::SetInfo(const QString &info)
{
    labInfo->SetText(info);
}

void TStatusForm::SetProgressMode(bool determinate)
{
    FProgressMode = determinate;
    applyProgress();
}

void TStatusForm::SetMax(int max)
{
    FMax = max;
    applyProgress();
}

void TStatusForm::SetPosition(int position)
{
    FPosition = position;
    applyProgress();
}

// The one place where mode, Max and Position reach the bar. Marquee mode leaves FMax and FPosition
// alone, so switching back shows the last values.
void TStatusForm::applyProgress()
{
    if (!FProgressMode) {
        FProgressBar->setRange(0, 0); // marquee
        return;
    }
    FProgressBar->setRange(0, std::max(FMax, 0));
    // QProgressBar ignores a value outside its range, hence the clamp: Max 100 and Position 130
    // draw a full bar. FPosition itself stays 130 and shows as such once Max is raised to 200.
    FProgressBar->setValue(std::clamp(FPosition, 0, std::max(FMax, 0)));
}

void TStatusForm::SetButtons(bool cancel, bool background)
{
    btnCancel->setVisible(cancel);
    btnBackground->setVisible(background);
}

int TStatusForm::ShowModal()
{
    // Must be set before exec, since done looks at it to decide whether there is a loop to end.
    FInModalLoop = true;
    const int result = exec();
    FInModalLoop = false;
    return result;
}

void TStatusForm::done(int result)
{
    // QDialog::done would hide the window; here it has to stay until its caller, still working,
    // takes it down.
    if (!FInModalLoop) {
        setResult(result);
        return;
    }
    QDialog::done(result);
}

void TStatusForm::closeEvent(QCloseEvent *event)
{
    // Under setModal the base handler calls reject, finds the window still visible and refuses the
    // close. So unsetModal has to come before close() if the window is to go.
    if (!FInModalLoop && !FModalMark) {
        event->accept();
        return;
    }
    QDialog::closeEvent(event); // reject(): the cancel result
}

void TStatusForm::reject()
{
    // QDialog's own reject would give 0, which callers could not tell from mrNone.
    done(mrCancel);
}

void TStatusForm::keyPressEvent(QKeyEvent *event)
{
    // Caught before QDialog, which would call reject on Escape whatever buttons are shown.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape is the cancel button's key: without the button it does nothing.
        if (!btnCancel->isHidden())
            done(mrCancel);
        return;
    }
    QDialog::keyPressEvent(event);
}

void TStatusForm::setModal()
{
    // A repeated call adds no windows and is not counted; a single unsetModal undoes it.
    if (FModalMark)
        return;
    // Enumerated before this window is shown. This window itself is never
    // blocked, or its own buttons would stop working.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window == this || !window->isVisible())
            continue;
        TWindowBlocker::Block(window, this);
        FWindowList.append(window);
    }
    FModalMark = true;
    show();
    raise();
    activateWindow();
}

void TStatusForm::unsetModal()
{
    // Makes the call harmless without a setModal before it, which the destructor relies on. The
    // form itself stays shown; closing it is the caller's step.
    if (!FModalMark)
        return;
    for (const QPointer<QWidget> &window : std::as_const(FWindowList))
        if (window) // a window destroyed while blocked is skipped
            TWindowBlocker::Release(window, this);
    FWindowList.clear();
    FModalMark = false;
}
