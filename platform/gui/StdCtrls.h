#pragma once

// Standard controls: button, bitmap button, check box, label, edit, memo, combo box. Each carries
// the platform's click or change handler as a std::function; user actions run it through the
// application's standard error display.

#include "platform/gui/Graphics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

using TNotifyEvent = std::function<void(QObject *sender)>;

class TButton : public QPushButton
{
public:
    explicit TButton(QWidget *parent = nullptr, const QString &name = QString());

    QString Caption() const { return text(); }
    void setCaption(const QString &caption) { setText(caption); }
    // The default button is pressed by Enter anywhere on its form.
    bool Default() const { return isDefault(); }
    void setDefault(bool value) { QPushButton::setDefault(value); }

    const TNotifyEvent &OnClick() const { return FOnClick; }
    void setOnClick(TNotifyEvent handler) { FOnClick = std::move(handler); }
    // Runs the click handler as a user click does (errors go to the standard error display).
    void Click();

private:
    TNotifyEvent FOnClick;
};

// A button with a picture beside its caption.
class TBitBtn : public TButton
{
public:
    explicit TBitBtn(QWidget *parent = nullptr, const QString &name = QString());
    void setGlyph(const QPixmap &glyph) { setIcon(QIcon(glyph)); }
};

class TCheckBox : public QCheckBox
{
public:
    explicit TCheckBox(QWidget *parent = nullptr, const QString &name = QString());

    bool Checked() const { return isChecked(); }
    void setChecked(bool checked) { QCheckBox::setChecked(checked); }
    QString Caption() const { return text(); }
    void setCaption(const QString &caption) { setText(caption); }
    // Kept as a setting of the form; a Qt check box shows its caption on one line.
    bool WordWrap() const { return FWordWrap; }
    void setWordWrap(bool wordWrap) { FWordWrap = wordWrap; }

    // Runs when the user (or code) changes the check state.
    const TNotifyEvent &OnClick() const { return FOnClick; }
    void setOnClick(TNotifyEvent handler) { FOnClick = std::move(handler); }

private:
    TNotifyEvent FOnClick;
    bool FWordWrap = false;
};

class TLabel : public QLabel
{
public:
    explicit TLabel(QWidget *parent = nullptr, const QString &name = QString());

    QString Caption() const { return text(); }
    void setCaption(const QString &caption) { setText(caption); }
    // The text colour (platform colour value).
    void setFontColor(TColor color);
};

class TEdit : public QLineEdit
{
public:
    explicit TEdit(QWidget *parent = nullptr, const QString &name = QString());

    QString Text() const { return text(); }
    // Setting a different text raises OnChange, as typing does.
    void setText(const QString &text) { QLineEdit::setText(text); }
    void setColor(TColor color);

    const TNotifyEvent &OnChange() const { return FOnChange; }
    void setOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

private:
    TNotifyEvent FOnChange;
};

class TMemo : public QPlainTextEdit
{
public:
    explicit TMemo(QWidget *parent = nullptr, const QString &name = QString());
    QString Text() const { return toPlainText(); }
    void setText(const QString &text) { setPlainText(text); }
};

enum class TComboBoxStyle : quint8
{
    csDropDown = 0,
    csSimple = 1,
    csDropDownList = 2,
    csOwnerDrawFixed = 3,
    csOwnerDrawVariable = 4
};

// A combo box reports a change (OnChange) only when the user types in it or picks an entry, never
// when code sets its text; OnDropDown runs before the list opens.
class TComboBox : public QComboBox
{
public:
    explicit TComboBox(QWidget *parent = nullptr, const QString &name = QString(),
                       TComboBoxStyle style = TComboBoxStyle::csDropDown);

    TComboBoxStyle Style() const { return FStyle; }
    QString Text() const { return currentText(); }
    void setText(const QString &text);
    int ItemIndex() const { return currentIndex(); }
    void setItemIndex(int index);
    void setColor(TColor color);

    const TNotifyEvent &OnChange() const { return FOnChange; }
    void setOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
    const TNotifyEvent &OnDropDown() const { return FOnDropDown; }
    void setOnDropDown(TNotifyEvent handler) { FOnDropDown = std::move(handler); }

    void showPopup() override;

private:
    TComboBoxStyle FStyle;
    TNotifyEvent FOnChange;
    TNotifyEvent FOnDropDown;
    bool FSettingByCode = false;
};
