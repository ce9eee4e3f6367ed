#pragma once

// The analysis list as assistive technology (a screen reader, AT-SPI) sees it: a table of the
// list's rows and columns under a row of column headings, whose selection is the list's own.
//
// Qt describes a QTreeView through an interface of its own that reads the selection with
// QItemSelectionModel's readers; those are not virtual and see none of a ListSelectionModel's
// rows, so every row would be reported unselected. The list view is described by this one
// instead: InstallListAccessibility() adds a factory for the ListView class (ListView's
// constructor calls it), which Qt asks before its own.
//
// The interface lays its children out as Qt's tree view interface does, so that the focus and
// selection events the view sends name the same children: the headings' cells first, then the
// cells row by row, child (row + 1) x columns + column. It answers from the list's marks: the
// selected rows and cells, whether a row is selected, each cell's selected state, and (as Qt's
// does when every row is selected) every column selected. Rows are selected and deselected
// through it (a cell's toggle action stands for its row); the list selects rows only, so
// columns are not.
//
// A cell stays with its row (by RowId) through sorts, insertions and removals; a cell whose row
// has left the list is no longer valid and is dropped at the next removal or reset the view
// reports. Nothing here runs unless assistive technology asks: the view reports changes only
// while it is active, and the answers cost one pass over the rows at most.
//
// With a model other than AnalysisListModel the list shows assistive technology no rows. With a
// selection model other than ListSelectionModel the answers come from Qt's readers.
//
// User-interface thread only.

namespace mainwindow {

// Adds the list view's accessibility factory; the first call does it, later ones nothing.
void InstallListAccessibility();

}  // namespace mainwindow
