/*
 * Editor controls: each wraps a Qt widget and owns a TEditorProperties. Its change callback, given
 * in the constructor, pushes ReadOnly and MaxLength onto the widget; editors built with a null
 * callback only store the values. The text and mask editors place an inner QLineEdit as their
 * focus proxy, while the combo, date and time editors use the widget's own line edit. Button
 * groups keep their buttons in a vector in the order added, so item indexes are positions in that
 * vector.
 */
#include "platform/gui/Editors.h"

#include "platform/gui/Application.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// QLineEdit's default maximum length, used when MaxLength is 0 or less.
constexpr int unlimitedLength = 32767;

} // namespace

void TEditorProperties::setReadOnly(bool readOnly)
{
    FReadOnly = readOnly;
    // The callback is null for the check, label and image editors, which only keep the value.
    if (FChanged)
        FChanged();
}

void TEditorProperties::setMaxLength(int maxLength)
{
    FMaxLength = maxLength;
    if (FChanged)
        FChanged();
}

// FEdit is declared before FProperties, so it exists before the callback does. The callback runs
// only on later setter calls, so the inner edit starts with QLineEdit's defaults.
TTextEditor::TTextEditor(QWidget *parent, const QString &name)
    : QWidget(parent), FEdit(new QLineEdit(this)), FProperties([this] { applyProperties(); })
{
    setObjectName(name);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FEdit);
    // Focusing the editor focuses the inner edit.
    setFocusProxy(FEdit);
    setFocusPolicy(Qt::StrongFocus);
    resize(121, 21);
}

QString TTextEditor::Text() const
{
    return FEdit->text();
}

void TTextEditor::setText(const QString &text)
{
    FEdit->setText(text);
}

void TTextEditor::applyProperties()
{
    FEdit->setReadOnly(FProperties.ReadOnly());
    FEdit->setMaxLength(FProperties.MaxLength() > 0 ? FProperties.MaxLength() : unlimitedLength);
}

TMaskEditor::TMaskEditor(QWidget *parent, const QString &name) : TTextEditor(parent, name) {}

QString TMaskEditor::EditMask() const
{
    return FEdit->inputMask();
}

void TMaskEditor::setEditMask(const QString &mask)
{
    FEdit->setInputMask(mask);
}

TComboEditor::TComboEditor(QWidget *parent, const QString &name)
    : QComboBox(parent), FProperties([this] { applyProperties(); })
{
    setObjectName(name);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

void TComboEditor::applyProperties()
{
    lineEdit()->setReadOnly(FProperties.ReadOnly());
    lineEdit()->setMaxLength(FProperties.MaxLength() > 0 ? FProperties.MaxLength() : unlimitedLength);
}

// A read-only line edit still allows picking from the list, so the popup is refused as well.
void TComboEditor::showPopup()
{
    if (!FProperties.ReadOnly())
        QComboBox::showPopup();
}

TColorComboEditor::TColorComboEditor(QWidget *parent, const QString &name) : TComboEditor(parent, name)
{
    lineEdit()->setReadOnly(true);
}

void TColorComboEditor::addColor(TColor color, const QString &description)
{
    // A 12x12 swatch filled with the colour becomes the icon, and the colour itself is stored as
    // item data.
    QPixmap swatch(12, 12);
    swatch.fill(kvt::toQColor(color));
    addItem(QIcon(swatch), description, color);
}

TColor TColorComboEditor::ColorValue() const
{
    // With no selection the value is clNone.
    return currentIndex() < 0 ? clNone : TColor(currentData().toInt());
}

void TColorComboEditor::setColorValue(TColor color)
{
    // A colour that is not in the list gives index -1, which clears the selection.
    setCurrentIndex(findData(color));
}

TDateEditor::TDateEditor(QWidget *parent, const QString &name)
    : QDateEdit(parent), FProperties([this] { setReadOnly(FProperties.ReadOnly()); })
{
    setObjectName(name);
    setCalendarPopup(true);
}

TTimeEditor::TTimeEditor(QWidget *parent, const QString &name)
    : QTimeEdit(parent), FProperties([this] { setReadOnly(FProperties.ReadOnly()); })
{
    setObjectName(name);
    setDisplayFormat(QStringLiteral("HH:mm"));
}

TCheckEditor::TCheckEditor(QWidget *parent, const QString &name) : QCheckBox(parent), FProperties(nullptr)
{
    setObjectName(name);
}

void TCheckEditor::checkStateSet()
{
    QCheckBox::checkStateSet();
    // Runs after QCheckBox has updated its state; the handler is invoked through
    // Application().guard with this editor.
    if (FOnEditValueChanged)
        Application().guard([this] { FOnEditValueChanged(this); }, this);
}

void TCheckEditor::nextCheckState()
{
    // Only user toggles are blocked; setChecked still changes the state.
    if (!FProperties.ReadOnly())
        QCheckBox::nextCheckState();
}

TButtonGroupEditor::TButtonGroupEditor(QWidget *parent, const QString &name)
    : QGroupBox(parent), FProperties([this] { applyProperties(); })
{
    setObjectName(name);
    new QVBoxLayout(this);
}

void TButtonGroupEditor::addButton(QAbstractButton *button)
{
    layout()->addWidget(button);
    FButtons.push_back(button);
    // The new button takes the group's current read-only setting at once.
    applyProperties();
}

void TButtonGroupEditor::applyProperties()
{
    // Read-only: the choices stay readable and focusable but cannot be changed by the user.
    for (QAbstractButton *button : FButtons)
        button->setAttribute(Qt::WA_TransparentForMouseEvents, FProperties.ReadOnly());
}

TRadioGroupEditor::TRadioGroupEditor(QWidget *parent, const QString &name) : TButtonGroupEditor(parent, name)
{}

int TRadioGroupEditor::addItem(const QString &caption)
{
    // Radio buttons sharing this parent are auto-exclusive, so checking one unchecks the others.
    addButton(new QRadioButton(caption, this));
    return ItemCount() - 1;
}

int TRadioGroupEditor::ItemIndex() const
{
    for (int i = 0; i < ItemCount(); ++i)
        if (FButtons[size_t(i)]->isChecked())
            return i;
    return -1;
}

void TRadioGroupEditor::setItemIndex(int index)
{
    // Out-of-range indexes, -1 included, are ignored and leave the current choice unchanged.
    if (index >= 0 && index < ItemCount())
        FButtons[size_t(index)]->setChecked(true);
}

TCheckGroupEditor::TCheckGroupEditor(QWidget *parent, const QString &name) : TButtonGroupEditor(parent, name)
{}

int TCheckGroupEditor::addItem(const QString &caption)
{
    addButton(new QCheckBox(caption, this));
    return ItemCount() - 1;
}

bool TCheckGroupEditor::Checked(int index) const
{
    // at() throws std::out_of_range for a bad index.
    return FButtons.at(size_t(index))->isChecked();
}

void TCheckGroupEditor::setChecked(int index, bool checked)
{
    FButtons.at(size_t(index))->setChecked(checked);
}

TGroupBoxEditor::TGroupBoxEditor(QWidget *parent, const QString &name) : QGroupBox(parent)
{
    setObjectName(name);
}

TLabelEditor::TLabelEditor(QWidget *parent, const QString &name) : QLabel(parent), FProperties(nullptr)
{
    setObjectName(name);
    resize(60, 17);
}

void TLabelEditor::setDisabledTextColor(TColor color)
{
    // Only the Disabled colour group changes; the enabled colours stay as they were.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Disabled, QPalette::WindowText, kvt::toQColor(color));
    palette.setColor(QPalette::Disabled, QPalette::Text, kvt::toQColor(color));
    setPalette(palette);
}

TImageEditor::TImageEditor(QWidget *parent, const QString &name) : QLabel(parent), FProperties(nullptr)
{
    setObjectName(name);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TImageEditor::setPicture(const QImage &picture)
{
    FPicture = picture;
    // A null image clears the pixmap.
    setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
    if (FAutoSize && !picture.isNull())
        resize(picture.size());
}

void TImageEditor::setAutoSize(bool autoSize)
{
    FAutoSize = autoSize;
    if (autoSize && !FPicture.isNull())
        resize(FPicture.size());
}

// QLabel's own painting is not called, so the picture is drawn unscaled at the contents' top-left
// whatever the enabled state.
void TImageEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!FPicture.isNull())
        painter.drawImage(contentsRect().topLeft(), FPicture);
}

void TImageEditor::setTransparent(bool transparent)
{
    FTransparent = transparent;
    // Without background filling, the parent shows through the areas the picture leaves uncovered.
    setAutoFillBackground(!transparent);
}
