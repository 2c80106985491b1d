#pragma once
// The control panel's document side: the HTML "Motion Command Object
// Reference Documentation" of a device's motion-command catalogue.
#include "motion/ControlPanelMan.h"
#include "platform/AnsiString.h"

namespace vo {

class TUnitService;

// The reference document as text (lines ending in CR LF): per command of
// the catalogue (the custom command is not listed) its name, IDs, size and
// description in Language (falling back to "English"), and a table of the
// header and the parameters with offsets, types and increment units.
MyAnsiString MotionCmdListHtml(const TMotionCmdCatalogue& Catalogue, TUnitService* AUnitService,
                               const MyAnsiString& Language);

// Writes MotionCmdListHtml into FileName (a stored name), creating or
// overwriting it; a file that cannot be written raises.
void CreateHtmlMotionCmdListDoc(const TMotionCmdCatalogue& Catalogue, const MyAnsiString& FileName,
                                TUnitService* AUnitService, const MyAnsiString& Language);

} // namespace vo
