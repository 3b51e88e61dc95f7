// What assistive technology (AT-SPI on Linux, through Qt's bridge) learns of the painted
// controls: a role, a name and a state for every text, button, switch, choice, menu entry,
// table row and cell, and dialog. The pieces are plain QWidgets that paint themselves, so Qt
// alone would list them as nameless panels: an interface factory gives each one its meaning.
#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace zorel::ui::controls {

enum class A11y {
  Auto,          // from the widget's kind: texts, buttons, switches
  Hidden,        // decoration: left out of the tree (adornments, icons, marks)
  Group,         // a container with a name (a card, a section)
  Button,
  Toggle,        // an on/off switch (a check box to assistive technology)
  Radio,         // one choice of a segmented control (checked while chosen)
  Choices,       // the track of a segmented control
  Tab,           // a page tab (selected while its page shows)
  Tabs,
  MenuItem,
  Menu,
  List,
  ListItem,
  Table,
  Row,           // a table row (selected, expanded while open)
  Cell,
  ColumnHeader,
  Dialog,
  Text,
};

// Installs the factory once (the controls' constructors call it; safe to call again).
void InstallAccessibility();
// Sets what w is to assistive technology.
void SetA11y(QWidget* w, A11y role);
A11y A11yOf(const QWidget* w);
// The chosen flag of a tab, a segment or a row (selected, or checked for a radio), with the
// change announced.
void SetChosen(QWidget* w, bool on);
// The open flag of an expandable row or a menu button.
void SetExpanded(QWidget* w, bool on);
// A pressable that holds controls of its own (a cell whose view has switches and choices)
// lists its children, which a plain button, being one control, does not.
void SetHoldsControls(QWidget* w, bool on);
// The Qt role a painted widget reports (for tests).
QAccessible::Role RoleOf(QWidget* w);

}  // namespace zorel::ui::controls
