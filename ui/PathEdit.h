#pragma once
// An edit for a folder path or a list of them, in a field narrower than the
// value: while it is not being edited it shows the value with its middle
// elided (the head and the tail say which folder it is), and the whole value
// as its tip. Focused, it is a plain edit of the whole text.
#include <QLineEdit>

class TPathEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TPathEdit(QWidget *parent = nullptr);

    // What the field shows while not focused: the text, elided in the middle
    // when it is wider than the field.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QRect textRect() const;
    bool elided() const;
    void updateTip();
};
