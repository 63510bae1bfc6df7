#pragma once

// Editor controls with a properties object (Properties().ReadOnly(), MaxLength ...): text edit,
// mask edit, combo box, colour combo box, date edit, time edit, check box, radio group, check group,
// group box, label and image. Editors that are typed into hold an inner line edit whose parent is
// the editor itself: while such an editor has the focus, the focused control is that inner edit.

#include "platform/gui/Graphics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QTimeEdit>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QLineEdit;

using TEditorNotifyEvent = std::function<void(QObject *sender)>;

// The settings every editor shares; the editor applies them when they change.
class TEditorProperties
{
public:
    explicit TEditorProperties(std::function<void()> changed) : FChanged(std::move(changed)) {}

    bool ReadOnly() const { return FReadOnly; }
    void setReadOnly(bool readOnly);
    // Maximum text length; 0 means no limit (text editors only).
    int MaxLength() const { return FMaxLength; }
    void setMaxLength(int maxLength);

private:
    std::function<void()> FChanged;
    bool FReadOnly = false;
    int FMaxLength = 0;
};

class TTextEditor : public QWidget
{
public:
    explicit TTextEditor(QWidget *parent = nullptr, const QString &name = QString());

    TEditorProperties &Properties() { return FProperties; }
    QString Text() const;
    void setText(const QString &text);
    QLineEdit *innerEdit() const { return FEdit; }

protected:
    void applyProperties();

    QLineEdit *FEdit;
    TEditorProperties FProperties;
};

class TMaskEditor : public TTextEditor
{
public:
    explicit TMaskEditor(QWidget *parent = nullptr, const QString &name = QString());
    QString EditMask() const;
    void setEditMask(const QString &mask);
};

class TComboEditor : public QComboBox
{
public:
    explicit TComboEditor(QWidget *parent = nullptr, const QString &name = QString());

    TEditorProperties &Properties() { return FProperties; }
    QString Text() const { return currentText(); }
    void setText(const QString &text) { setEditText(text); }
    void showPopup() override;

protected:
    void applyProperties();
    TEditorProperties FProperties;
};

// A drop-down of colours; the inner edit shows the colour's name and cannot be typed into.
class TColorComboEditor : public TComboEditor
{
public:
    explicit TColorComboEditor(QWidget *parent = nullptr, const QString &name = QString());
    void addColor(TColor color, const QString &description);
    TColor ColorValue() const;
    void setColorValue(TColor color);
};

class TDateEditor : public QDateEdit
{
public:
    explicit TDateEditor(QWidget *parent = nullptr, const QString &name = QString());
    TEditorProperties &Properties() { return FProperties; }
    QLineEdit *innerEdit() const { return lineEdit(); }

private:
    TEditorProperties FProperties;
};

class TTimeEditor : public QTimeEdit
{
public:
    explicit TTimeEditor(QWidget *parent = nullptr, const QString &name = QString());
    TEditorProperties &Properties() { return FProperties; }
    QLineEdit *innerEdit() const { return lineEdit(); }

private:
    TEditorProperties FProperties;
};

// A check box editor; read-only ignores the user's clicks. OnEditValueChanged runs on every change
// of the checked state.
class TCheckEditor : public QCheckBox
{
public:
    explicit TCheckEditor(QWidget *parent = nullptr, const QString &name = QString());
    TEditorProperties &Properties() { return FProperties; }
    bool Checked() const { return isChecked(); }
    void setChecked(bool checked) { QCheckBox::setChecked(checked); }
    QString Caption() const { return text(); }
    void setCaption(const QString &caption) { setText(caption); }

    const TEditorNotifyEvent &OnEditValueChanged() const { return FOnEditValueChanged; }
    void setOnEditValueChanged(TEditorNotifyEvent handler) { FOnEditValueChanged = std::move(handler); }

protected:
    void checkStateSet() override;
    void nextCheckState() override;

private:
    TEditorProperties FProperties;
    TEditorNotifyEvent FOnEditValueChanged;
};

// A group box of choice buttons that are direct children of the group (the focused control is one
// of them): one choice (radio group) or any number (check group).
class TButtonGroupEditor : public QGroupBox
{
public:
    TEditorProperties &Properties() { return FProperties; }
    int ItemCount() const { return int(FButtons.size()); }
    QAbstractButton *Buttons(int index) const { return FButtons.at(index); }

protected:
    TButtonGroupEditor(QWidget *parent, const QString &name);
    void addButton(QAbstractButton *button);
    void applyProperties();

    std::vector<QAbstractButton *> FButtons;
    TEditorProperties FProperties;
};

class TRadioGroupEditor : public TButtonGroupEditor
{
public:
    explicit TRadioGroupEditor(QWidget *parent = nullptr, const QString &name = QString());
    int addItem(const QString &caption);
    int ItemIndex() const;
    void setItemIndex(int index);
};

class TCheckGroupEditor : public TButtonGroupEditor
{
public:
    explicit TCheckGroupEditor(QWidget *parent = nullptr, const QString &name = QString());
    int addItem(const QString &caption);
    bool Checked(int index) const;
    void setChecked(int index, bool checked);
};

class TGroupBoxEditor : public QGroupBox
{
public:
    explicit TGroupBoxEditor(QWidget *parent = nullptr, const QString &name = QString());
    QString Caption() const { return title(); }
    void setCaption(const QString &caption) { setTitle(caption); }
};

// A label with its own colours for the disabled state (a disabled label need not look greyed).
class TLabelEditor : public QLabel
{
public:
    explicit TLabelEditor(QWidget *parent = nullptr, const QString &name = QString());
    TEditorProperties &Properties() { return FProperties; }
    QString Caption() const { return text(); }
    void setCaption(const QString &caption) { setText(caption); }
    // Text (and border) colour used while the label is disabled.
    void setDisabledTextColor(TColor color);
    void setDisabledBorderColor(TColor color) { FDisabledBorderColor = color; }
    TColor DisabledBorderColor() const { return FDisabledBorderColor; }

private:
    TEditorProperties FProperties;
    TColor FDisabledBorderColor = clNone;
};

// Shows a picture; with AutoSize the control takes the picture's size.
class TImageEditor : public QLabel
{
public:
    explicit TImageEditor(QWidget *parent = nullptr, const QString &name = QString());
    TEditorProperties &Properties() { return FProperties; }
    const QImage &Picture() const { return FPicture; }
    void setPicture(const QImage &picture);
    bool AutoSize() const { return FAutoSize; }
    void setAutoSize(bool autoSize);
    bool Transparent() const { return FTransparent; }
    void setTransparent(bool transparent);

protected:
    // A disabled image (it takes no input) still shows its picture as it is, not greyed.
    void paintEvent(QPaintEvent *event) override;

private:
    TEditorProperties FProperties;
    QImage FPicture;
    bool FAutoSize = false;
    bool FTransparent = false;
};
