#include "motion/ControlPanelSrv.h"

#include "platform/Exception.h"
#include "platform/FileNames.h"

#include <cstdio>
#include <fstream>
#include <string_view>

namespace vo {

namespace {

MyAnsiString Hex(const char* F, std::int32_t V) {
    char buf[32];
    std::snprintf(buf, sizeof buf, F, static_cast<unsigned>(V));
    return buf;
}

} // namespace

MyAnsiString MotionCmdListHtml(const TMotionCmdCatalogue& Catalogue, TUnitService* AUnitService,
                               const MyAnsiString& Language) {
    MyAnsiString out;
    const auto line = [&](std::string_view L) {
        out += L;
        out += "\r\n";
    };
    const auto row = [&](std::string_view Label, const MyAnsiString& Value, bool First = false) {
        line("<tr valign=\"TOP\">");
        line(First ? MyAnsiString("<td width=25%><b>") + MyAnsiString(Label) + "</b></td>"
                   : MyAnsiString("<td><b>") + MyAnsiString(Label) + "</b></td>");
        line((First ? "<td width=75%>" : "<td>") + Value + "</td>");
        line("</tr>");
        line("");
    };
    const auto head = [&](std::string_view Width, std::string_view Text) {
        line(MyAnsiString("<td WIDTH=\"") + MyAnsiString(Width) +
             "\" VALIGN=\"TOP\" BGCOLOR=\"#000000\"><b><font COLOR=\"#ffffff\">" + MyAnsiString(Text) +
             "</font></b></td>");
    };
    const auto cell = [&](const MyAnsiString& Text) { line("<td VALIGN=\"TOP\">" + Text + "</td>"); };

    line("<html>");
    line("<head>");
    line("<meta HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; AnsiCharset=windows-1252\">");
    line("<title>Motion Command Object Reference Documentation</title>");
    line("</head>");
    line("<body>");
    line("");
    line("");
    line("<p><h1>Motion Command Object Reference Documentation</h1></p>");
    line("");
    line("");
    line("<p><h2>Motion Commands:</h2></p>");
    line("");
    for (const auto& c : Catalogue.MotionCmdList()) {
        const MyAnsiString header = Catalogue.GetHeaderValStr(*c);
        line("");
        line("<p><h3>" + c->FCaption + " (" + header + ")</h3></p>");
        line("");
        line("<table rules=none  border=0 width=600>");
        line("");
        row("Command Name:", c->FCaption, true);
        row("Master ID:", Hex("%2.2X", c->FMasterID) + "h");
        row("Sub ID:", Hex("%1.1X", c->FSubID) + "h");
        row("Size:", std::to_string(c->GetByteSize()) + " Bytes");
        row("Description:", c->PropList().GetHtmlInfoStr(Language));
        line("</table>");
        line("<p>");
        line("<table BORDER CELLSPACING=0 CELLPADDING=3 WIDTH=600>");
        line("<tr>");
        head("10%", "Name");
        head("10%", "Byte Offs.");
        head("50%", "Description");
        head("10%", "Type");
        head("20%", "Unit");
        line("</tr>");
        line("");
        line("<tr>");
        cell("Header");
        cell("0");
        cell("Master ID, SubID, Toggle Bits (= " + header + ")");
        cell("UInt16");
        cell("-");
        line("</tr>");
        for (int n = 1; n <= c->ParCount(); ++n) {
            const TMotionCmdPar& p = c->Par(n - 1);
            line("");
            line("<tr>");
            cell(std::to_string(n) + ". Par");
            cell(std::to_string(p.FByteOffset));
            cell(p.FCaption);
            cell(p.GetParTypeStr());
            cell(p.GetIncUnitStr(AUnitService));
            line("</tr>");
            line("");
        }
        line("</table>");
        line("<p><br>&#160</p>");
    }
    line("</body>");
    line("</html>");
    return out;
}

void CreateHtmlMotionCmdListDoc(const TMotionCmdCatalogue& Catalogue, const MyAnsiString& FileName,
                                TUnitService* AUnitService, const MyAnsiString& Language) {
    const MyAnsiString text = MotionCmdListHtml(Catalogue, AUnitService, Language);
    std::ofstream file(StoredPathToRealPath(FileName), std::ios::binary | std::ios::trunc);
    if (!file) throw Exception("File " + FileName + " could not be created.");
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!file) throw Exception("File " + FileName + " could not be written.");
}

} // namespace vo
