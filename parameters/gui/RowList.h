#pragma once

#include <QtCore/qcontainerfwd.h>

#include <initializer_list>

class QMenu;
class QTreeWidget;
class QVBoxLayout;
class QWidget;

namespace vo {

// What the parameter and variable views share in setting up their panel: a
// margin-less column layout and a flat list of whole-row, single selection
// with fixed design widths and a context menu.
QVBoxLayout* NewPanelLayout(QWidget& Panel);

enum class TRowListDrag { None,
                          DragOut };

// The widths are design widths of another platform's fonts: each column keeps
// at least its width, and the last shown column fills the rest of the list.
void SetUpRowList(QTreeWidget& List, const QStringList& Captions, std::initializer_list<int> Widths, TRowListDrag Drag);

// Widens every shown column but the last to its caption and the texts of
// its rows (never narrows one); the last fills the list, or is as wide as
// its texts when they need more (the list scrolls then). Called whenever
// texts of the list have changed.
void FitRowListColumns(QTreeWidget& List);

// Pops Menu up where the list's context menu is asked for.
void ConnectRowListMenu(QTreeWidget& List, QMenu& Menu);

} // namespace vo
