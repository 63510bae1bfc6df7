/*
 * Wraps Qt widgets so that each platform handler, a std::function kept per control, runs from the
 * matching Qt signal through Application().guard. Buttons and check boxes fire on clicked and
 * toggled, and edits fire on every text change. Combo boxes fire only when the user types or
 * picks, and a flag silences changes made by setText and setItemIndex. The colour setters write
 * the platform colour into the widget palette.
 */
#include "platform/gui/StdCtrls.h"

#include "platform/gui/Application.h"

namespace {

// Sets the Base role, which line edits and combo boxes use for their text area, on a copy of the
// palette and then writes the copy back.
void setBackground(QWidget *widget, TColor color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, kvt::toQColor(color));
    widget->setPalette(palette);
}

} // namespace

TButton::TButton(QWidget *parent, const QString &name) : QPushButton(parent)
{
    setObjectName(name);
    // Without auto-default, a focused button does not take Enter away from the form's default
    // button.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Click(); });
}

void TButton::Click()
{
    if (FOnClick)
        Application().guard([this] { FOnClick(this); }, this);
}

TBitBtn::TBitBtn(QWidget *parent, const QString &name) : TButton(parent, name) {}

TCheckBox::TCheckBox(QWidget *parent, const QString &name) : QCheckBox(parent)
{
    setObjectName(name);
    // toggled is emitted both for setChecked from code and for user clicks, so both raise OnClick.
    connect(this, &QCheckBox::toggled, this, [this] {
        if (FOnClick)
            Application().guard([this] { FOnClick(this); }, this);
    });
}

TLabel::TLabel(QWidget *parent, const QString &name) : QLabel(parent)
{
    setObjectName(name);
}

void TLabel::setFontColor(TColor color)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, kvt::toQColor(color));
    setPalette(palette);
}

TEdit::TEdit(QWidget *parent, const QString &name) : QLineEdit(parent)
{
    setObjectName(name);
    // textChanged also fires for setText, which is how setText comes to raise OnChange.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (FOnChange)
            Application().guard([this] { FOnChange(this); }, this);
    });
}

void TEdit::setColor(TColor color)
{
    setBackground(this, color);
}

TMemo::TMemo(QWidget *parent, const QString &name) : QPlainTextEdit(parent)
{
    setObjectName(name);
}

TComboBox::TComboBox(QWidget *parent, const QString &name, TComboBoxStyle style)
    : QComboBox(parent), FStyle(style)
{
    setObjectName(name);
    // Only csDropDown and csSimple allow typing; every other style gives a pick-only list with no
    // line edit.
    setEditable(style == TComboBoxStyle::csDropDown || style == TComboBoxStyle::csSimple);
    // Typed text stays in the edit field and is never added to the list.
    setInsertPolicy(QComboBox::NoInsert);
    auto fireChange = [this] {
        if (!FSettingByCode && FOnChange)
            Application().guard([this] { FOnChange(this); }, this);
    };
    // textEdited, unlike textChanged, comes only from typing, so code that sets the edit text
    // raises nothing here.
    if (lineEdit())
        connect(lineEdit(), &QLineEdit::textEdited, this, fireChange);
    connect(this, &QComboBox::activated, this, fireChange);
}

void TComboBox::setText(const QString &text)
{
    // The flag stays set for the whole call, so fireChange ignores any signal raised while code
    // changes the box.
    FSettingByCode = true;
    if (isEditable())
        setEditText(text);
    else
        setCurrentIndex(findText(text));
    FSettingByCode = false;
}

void TComboBox::setItemIndex(int index)
{
    FSettingByCode = true;
    setCurrentIndex(index);
    FSettingByCode = false;
}

void TComboBox::setColor(TColor color)
{
    setBackground(this, color);
    if (lineEdit()) {
        setBackground(lineEdit(), color);
    } else {
        // Without free typing the box is drawn as a button (Fusion): colour its face.
        QPalette palette = this->palette();
        palette.setColor(QPalette::Button, kvt::toQColor(color));
        setPalette(palette);
    }
}

void TComboBox::showPopup()
{
    // When a handler is set and guard returns false, the list stays closed.
    if (FOnDropDown && !Application().guard([this] { FOnDropDown(this); }, this))
        return;
    QComboBox::showPopup();
}
