// The HTML reference of TParameterTreePrint: for each chosen firmware layer
// every parameter and every variable the document's user may read, with its
// place in the tree, UPID, description, type, access, scaling, limits and
// default, the pieces of a text and the choices of an enumerator or radio
// directory. The file is CP1252 text with CR LF line ends; texts of the
// model are written as they are.
#include "kernel/AnsiFormat.h"
#include "kernel/PropList.h"
#include "kernel/ShellServices.h"
#include "kernel/Debug.h"
#include "parameters/ParPrt.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/PtBool.h"
#include "parameters/PtEnum.h"
#include "parameters/PtGen.h"
#include "parameters/PtInt.h"
#include "parameters/PtRadio.h"
#include "parameters/PtStr.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "parameters/varItem.h"
#include "parameters/varService.h"
#include "platform/Exception.h"

#include <cmath>
#include <cstdio>
#include <type_traits>
#include <vector>

namespace vo {

namespace {

struct TLayer {
    std::int32_t Bit;
    std::int32_t First; // master UPIDs First .. First + 0x0FFF
    std::int32_t NameUPID; // the string parameter naming the layer's tree
};
constexpr TLayer Layers[] = {{1, 0x0000, 1300}, {2, 0x1000, 1340}, {4, 0x2000, 1380}, {8, 0x3000, 1420}};
constexpr std::int32_t StateUPID = 1377;

MyAnsiString Hex(std::uint64_t Value, int Digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llX", Digits, static_cast<unsigned long long>(Value));
    return buf;
}
MyAnsiString Dec(std::int64_t Value) { return std::to_string(Value); }

MyAnsiString HeaderCell(const MyAnsiString& Width, const MyAnsiString& Text) {
    return "<td WIDTH=\"" + Width + "\" VALIGN=\"TOP\" BGCOLOR=\"#000000\"><b><font COLOR=\"#ffffff\">" + Text +
        "</font></b></td>";
}
MyAnsiString Cell(const MyAnsiString& Text) { return "<td VALIGN=\"TOP\">" + Text + "</td>"; }
constexpr const char* EmptyCell = "<td VALIGN=\"TOP\">&#160</td>";
constexpr const char* TableStart = "<table BORDER CELLSPACING=0 CELLPADDING=5 WIDTH=600>";

// "0105h (Read RAM, Read ROM)"; the Live part only for parameters.
MyAnsiString AccessText(std::uint16_t Usage, bool Live) {
    MyAnsiString s = Hex(Usage, 4) + "h";
    if (Usage == 0)
        return s;
    s += " (";
    if (Usage & 0x0001)
        s += "Read RAM, ";
    if (Usage & 0x0004)
        s += "Read ROM, ";
    if (Usage & 0x0002)
        s += "Write RAM, ";
    if (Usage & 0x0008)
        s += "Write ROM, ";
    if (Live && (Usage & 0x000A))
        s += (Usage & 0x0100) ? "Live" : "Non-Live";
    if (!s.empty() && s.back() == ' ')
        s.erase(s.size() - 2);
    return s + ")";
}

MyAnsiString Description(TPropertyList* Props) {
    return Props ? Props->GetInfoStr(ShellServices().InfoSysLang()) : MyAnsiString();
}

// Width in hex digits and modulus of an integer parameter's or variable's
// class (U8/S8 and U16/S16 its 8- and 16-bit classes; wider ones take 32 bits).
template <class U8, class S8, class U16, class S16, class T>
void IntFormatOf(const T& X, int& Digits, std::int64_t& Modulus) {
    if (dynamic_cast<const U8*>(&X) || dynamic_cast<const S8*>(&X)) {
        Digits = 2;
        Modulus = 256;
    } else if (dynamic_cast<const U16*>(&X) || dynamic_cast<const S16*>(&X)) {
        Digits = 4;
        Modulus = 65536;
    } else {
        Digits = 8;
        Modulus = std::int64_t{1} << 32;
    }
}

void IntFormat(const TParameter& P, int& Digits, std::int64_t& Modulus) {
    IntFormatOf<TUInt8Parameter, TSInt8Parameter, TUInt16Parameter, TSInt16Parameter>(P, Digits, Modulus);
}

void VarIntFormat(const TVarItem& V, int& Digits, std::int64_t& Modulus) {
    IntFormatOf<TUInt8VarItem, TSInt8VarItem, TUInt16VarItem, TSInt16VarItem>(V, Digits, Modulus);
}

// A raw value in the class's hex format: negative values plus the modulus.
MyAnsiString RawHex(std::int64_t Value, int Digits, std::int64_t Modulus) {
    return Hex(static_cast<std::uint64_t>(Value < 0 ? Value + Modulus : Value), Digits) + "h";
}

// Rounded to the nearest integer, ties to even.
std::int64_t RoundEven(double X) { return static_cast<std::int64_t>(std::nearbyint(X)); }

// The row of a text's stringlets: the UPIDs after the text's own UPID that
// hold its bytes, four each (MaxSize above 0).
std::vector<MyAnsiString> StringletRows(std::int64_t Upid, std::int64_t MaxSize) {
    const std::int64_t c = (MaxSize - 1) / 4 + 1;
    const MyAnsiString first = Hex(static_cast<std::uint32_t>(Upid + 1), 4);
    return {"<tr valign=\"TOP\">",
            c > 1 ? "<td><b>Stringlet UPIDs:</b></td>" : "<td><b>Stringlet UPID:</b></td>",
            c > 1 ? "<td>" + first + "h .. " + Hex(static_cast<std::uint32_t>(Upid + c), 4) + "h <br>&#160</td>"
                  : "<td>" + first + "h<br>&#160</td>",
            "<td>      <br>&#160</td>",
            "</tr>",
            ""};
}

} // namespace

void TParameterTreePrint::CreateHtmlTreeDoc() {
    if (!FParameterService)
        throw Exception("No parameter service");
    struct TEnd {
        TParameterTreePrint& W;
        ~TEnd() {
            W.FState = TTreePrintState::stReady;
            W.CloseFile();
        }
    } end{*this};
    OpenFile(false);
    WriteLn("<html>");
    WriteLn("<head>");
    WriteLn("<meta HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; AnsiCharset=windows-1252\">");
    WriteLn("<title>Parameter and Variable Object Reference Documentation</title>");
    WriteLn("</head>");
    WriteLn("<body>");
    WriteLn("");
    WriteLn("<p><h1>Parameter and Variable Object Reference Documentation</h1></p>");
    // A chosen layer whose name parameter is missing is left out with a
    // warning; the document is still complete.
    auto layerName = [&](const TLayer& L, MyAnsiString& Name) {
        const TParameter* name = FParameterService->FindParameter(L.NameUPID);
        if (!name) {
            if (TDebugManager* debug = DebugManager())
                debug->LogWarning("Reference document: the layer name parameter " + Dec(L.NameUPID) +
                                  " does not exist; the layer is left out");
            return false;
        }
        Name = name->GetStrValue();
        return true;
    };
    for (const TLayer& layer : Layers) {
        MyAnsiString name;
        if (!(FFirmwareLayers & layer.Bit) || !layerName(layer, name))
            continue;
        WriteLn("");
        WriteLn("<p><h2>Parameters of " + name + ":</h2></p>");
        WriteLn("");
        for (std::int32_t upid = layer.First; upid <= layer.First + 0x0FFF; ++upid)
            if (TParameter* p = FParameterService->FindParameter(upid))
                AddParHtmlDescription(*p);
    }
    if (FVariableService) {
        for (const TLayer& layer : Layers) {
            MyAnsiString name;
            if (!(FFirmwareLayers & layer.Bit) || !layerName(layer, name))
                continue;
            WriteLn("");
            WriteLn("<p><h2>Variables of " + name + ":</h2></p>");
            WriteLn("");
            for (std::int32_t upid = layer.First; upid <= layer.First + 0x0FFF; ++upid)
                if (TVarItem* v = FVariableService->FindVariable(Dec(upid)))
                    AddVarHtmlDescription(*v);
        }
    }
    WriteLn("</body>");
    WriteLn("</html>");
}

void TParameterTreePrint::AddParHtmlDescription(TParameter& P) {
    if (!P.CanRead(FPermission) || P.UPID() >= 0xFFFF)
        return;
    // The path: one line per ancestor, each indented two steps deeper.
    MyAnsiString path = "Parameters";
    {
        const MyAnsiString full = P.GetPath();
        int indent = 0;
        std::size_t from = 0;
        for (std::size_t at = full.find('\\'); at != MyAnsiString::npos; at = full.find('\\', from)) {
            indent += 2;
            path += "<BR>";
            for (int i = 0; i < indent; ++i) path += "&#160 ";
            path += full.substr(from, at - from);
            from = at + 1;
        }
        indent += 2;
        path += "<BR>";
        for (int i = 0; i < indent; ++i) path += "&#160 ";
        path += "<b>" + P.Caption() + "</b>";
    }
    const std::uint16_t usage = P.AddrUsage();
    const bool writable = (usage & 0x000A) != 0;

    WriteLn("");
    WriteLn("<p><h3>Parameter " + Hex(static_cast<std::uint32_t>(P.UPID()), 4) + "h</h3></p>");
    WriteLn("");
    WriteLn("<table rules=none  border=0 width=600>");
    WriteLn("");
    WriteLn("<tr valign=\"TOP\">");
    WriteLn("<td width=25%><b>Path/Name:</b></td>");
    WriteLn("<td width=75%>" + path + " <br>&#160</td>");
    WriteLn("</tr>");
    WriteLn("");
    WriteLn("<tr valign=\"TOP\">");
    WriteLn("<td><b>UPID:</b></td>");
    WriteLn("<td>" + Hex(static_cast<std::uint32_t>(P.UPID()), 4) + "h  (Decimal: " + Dec(P.UPID()) + ")<br>&#160</td>");
    WriteLn("</tr>");
    WriteLn("");
    WriteLn("<tr valign=\"TOP\">");
    WriteLn("<td><b>Description:</b></td>");
    WriteLn("<td>" + Description(P.PropList()) + "<br>&#160</td>");
    WriteLn("</tr>");
    WriteLn("");
    WriteLn("<tr valign=\"TOP\">");
    WriteLn("<td><b>Data Type:</b></td>");
    WriteLn("<td>" + P.TypeStr() + "<br>&#160</td>");
    WriteLn("</tr>");
    WriteLn("");
    WriteLn("<tr valign=\"TOP\">");
    WriteLn("<td><b>Access Code:</b></td>");
    WriteLn("<td>" + AccessText(usage, true) + "<br>&#160</td>");
    WriteLn("</tr>");

    const TUnitSystem us = UnitManager().GetUnitSystem();
    auto fourColumnHead = [&] {
        WriteLn(TableStart);
        WriteLn("<tr>");
        WriteLn(HeaderCell("25%", "&#160"));
        WriteLn(HeaderCell("25%", "Scaled"));
        WriteLn(HeaderCell("25%", "Decimal"));
        WriteLn(HeaderCell("25%", "Hexadecimal"));
        WriteLn("</tr>");
        WriteLn("");
    };
    auto modeRow = [&](const MyAnsiString& Mode) {
        WriteLn("<tr>");
        WriteLn(Cell("Default Display Mode"));
        for (const char* m : {"SCALED", "DEC", "HEX"}) WriteLn(Mode == m ? Cell("x") : MyAnsiString(EmptyCell));
        WriteLn("</tr>");
    };

    if (auto* ip = dynamic_cast<TGenericIntParameter*>(&P)) {
        int digits = 8;
        std::int64_t modulus = 0;
        IntFormat(P, digits, modulus);
        // A UUID that names no unit shows unscaled, as the values do.
        TUnitInfo unit;
        if (const TDeviceUnit* du = ip->DeviceUnit())
            unit = du->GetUnitInfo(us);
        WriteLn("");
        WriteLn("</table>");
        WriteLn("");
        fourColumnHead();
        if (!ip->IsUPIDScaled()) {
            WriteLn("<tr>");
            WriteLn(Cell("Scale"));
            WriteLn(Cell(FloatToStrGeneral(unit.Scale) + " " + unit.Caption));
            WriteLn(Cell("1"));
            WriteLn(Cell(Hex(1, digits) + "h"));
            WriteLn("</tr>");
            WriteLn("");
            const std::int64_t rawOffset = unit.Scale != 0 ? RoundEven(unit.Offset / unit.Scale) : 0;
            if (rawOffset != 0) {
                WriteLn("<tr>");
                WriteLn(Cell("Offset"));
                WriteLn(Cell(FloatToStrGeneral(unit.Offset) + " " + unit.Caption));
                WriteLn(Cell(Dec(rawOffset)));
                WriteLn(Cell(RawHex(rawOffset, digits, modulus)));
                WriteLn("</tr>");
                WriteLn("");
            }
        }
        if (writable) {
            using TGetter = void (TGenericIntParameter::*)(TValueRec&, TUnitSystem, const MyAnsiString&) const;
            auto limitRow = [&](const char* Label, TGetter Get) {
                WriteLn("<tr>");
                WriteLn(Cell(Label));
                TValueRec v;
                if (ip->IsUPIDScaled()) {
                    WriteLn(EmptyCell);
                } else {
                    (ip->*Get)(v, us, "SCALED");
                    WriteLn(Cell(v.ValueStr + " " + v.UnitStr));
                }
                (ip->*Get)(v, us, "DEC");
                WriteLn(Cell(v.ValueStr));
                (ip->*Get)(v, us, "HEX");
                WriteLn(Cell(v.ValueStr));
                WriteLn("</tr>");
                WriteLn("");
            };
            limitRow("Minimal Value", &TGenericIntParameter::GetMinValueStr);
            limitRow("Maximal Value", &TGenericIntParameter::GetMaxValueStr);
            limitRow("Default Value", &TGenericIntParameter::GetDefaultStr);
        }
        modeRow(P.GetDisplayModeStr());
        WriteLn("");
        WriteLn("</table>");
    } else if (auto* sp = dynamic_cast<TStringParameter*>(&P)) {
        const TParameterText& text = sp->Text();
        WriteLn("<tr valign=\"TOP\">");
        WriteLn("<td><b>Maximal Length:</b></td>");
        WriteLn("<td>" + Dec(text.FMaxSize) + " AnsiCharacters<br>&#160</td>");
        WriteLn("</tr>");
        WriteLn("");
        if (writable) {
            WriteLn("<tr valign=\"TOP\">");
            WriteLn("<td><b>Default MyAnsiString:</b></td>");
            WriteLn("<td>&#39" + text.FDefaultValue + "&#39<br>&#160</td>");
            WriteLn("</tr>");
            WriteLn("");
            WriteLn("</table>");
            WriteLn("");
            WriteLn(TableStart);
            WriteLn("<tr>");
            WriteLn(HeaderCell("25%", "Stringlet UPID"));
            WriteLn(HeaderCell("25%", "Default MyAnsiStringlet"));
            WriteLn(HeaderCell("25%", "Decimal Value"));
            WriteLn(HeaderCell("25%", "Hexadecimal Value"));
            WriteLn("</tr>");
            const int n = (text.FMaxSize + 3) / 4 * 4;
            bool shift = false;
            if (n > 0)
                if (const TParameter* state = FParameterService->FindParameter(StateUPID)) {
                    const auto low = state->GetIntValue() & 0xFF;
                    shift = low == 16 || low == 17;
                }
            for (int k = 4; k <= n; k += 4) {
                const std::size_t from = static_cast<std::size_t>(k - 4);
                const MyAnsiString piece = from < text.FDefaultValue.size() ? text.FDefaultValue.substr(from, 4) : MyAnsiString();
                std::uint32_t bits = 0;
                for (std::size_t i = 0; i < piece.size(); ++i)
                    bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(piece[i])) << (8 * i);
                const std::int32_t value = static_cast<std::int32_t>(bits);
                const std::int32_t upid = P.UPID() + k / 4 - (shift ? 1 : 0);
                WriteLn("<tr>");
                WriteLn(Cell(Hex(static_cast<std::uint32_t>(upid), 4) + "h"));
                WriteLn(Cell("&#39" + piece + "&#39"));
                WriteLn(Cell(Dec(value)));
                // A negative value shows all sixteen digits of its 64 bits.
                WriteLn(Cell(Hex(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), 8) + "h"));
                WriteLn("</tr>");
                WriteLn("");
            }
            WriteLn("");
            WriteLn("</table>");
        } else if (text.FMaxSize > 0) {
            for (const MyAnsiString& line : StringletRows(P.UPID(), text.FMaxSize)) WriteLn(line);
            WriteLn("</table>");
            WriteLn("");
        } else {
            WriteLn("</table>");
            WriteLn("");
        }
    } else if (auto* bp = dynamic_cast<TBoolParameter*>(&P)) {
        WriteLn("");
        WriteLn("</table>");
        WriteLn("");
        fourColumnHead();
        if (writable) {
            WriteLn("<tr>");
            WriteLn(Cell("Default Value"));
            TValueRec v;
            bp->GetDefaultStr(v, us, "SCALED");
            WriteLn(Cell(v.ValueStr + " " + v.UnitStr));
            bp->GetDefaultStr(v, us, "DEC");
            WriteLn(Cell(v.ValueStr));
            bp->GetDefaultStr(v, us, "HEX");
            WriteLn(Cell(v.ValueStr));
            WriteLn("</tr>");
            WriteLn("");
        }
        modeRow(P.GetDisplayModeStr());
        WriteLn("");
        WriteLn("</table>");
    } else {
        // Enumerator and radio directories: the table of their children.
        struct TChild {
            MyAnsiString Caption;
            std::int32_t Value;
            bool Readable;
        };
        std::vector<TChild> children;
        std::int64_t defaultValue = 0;
        int digits = 0;
        auto take = [&](const auto* Dir, int Digits) {
            if (!Dir)
                return false;
            std::vector<typename std::remove_pointer_t<decltype(Dir->GetSelectedChild())>*> list;
            Dir->GetChildList(list);
            for (const auto* c : list) children.push_back({c->Caption(), c->GetChildValue(), c->CanRead(FPermission)});
            defaultValue = Dir->DefaultValue();
            digits = Digits;
            return true;
        };
        const bool choice = take(dynamic_cast<const TRadioDirBitParameter*>(&P), 1) ||
            take(dynamic_cast<const TRadioDir16Parameter*>(&P), 4) || take(dynamic_cast<const TRadioDir32Parameter*>(&P), 4) ||
            take(dynamic_cast<const TEnumDir32Parameter*>(&P), 4) || take(dynamic_cast<const TEnumDir16Parameter*>(&P), 4) ||
            take(dynamic_cast<const TEnumDir8Parameter*>(&P), 2);
        WriteLn("</table>");
        WriteLn("");
        if (choice && !children.empty()) {
            WriteLn("");
            WriteLn(TableStart);
            WriteLn("<tr>");
            WriteLn(HeaderCell("45%", "Child Name"));
            WriteLn(HeaderCell("20%", "Child Value Decimal"));
            WriteLn(HeaderCell("20%", "Child Value Hexadecimal"));
            if (writable)
                WriteLn(HeaderCell("15%", "Default Selection"));
            WriteLn("</tr>");
            WriteLn("");
            for (const TChild& c : children) {
                if (!c.Readable)
                    continue;
                WriteLn("<tr>");
                WriteLn(Cell(c.Caption));
                WriteLn(Cell(Dec(c.Value)));
                WriteLn(Cell(Hex(static_cast<std::uint32_t>(c.Value), digits) + "h"));
                if (writable)
                    WriteLn(c.Value == defaultValue ? Cell("x") : MyAnsiString(EmptyCell));
                WriteLn("</tr>");
                WriteLn("");
            }
            WriteLn("");
            WriteLn("</table>");
        }
    }
    WriteLn("<p><br>&#160</p>");
}

void TParameterTreePrint::AddVarHtmlDescription(TVarItem& V) {
    const auto* section = dynamic_cast<const TDirItem*>(V.Parent());
    if (!(FPermission & V.Permission()) || !section || !(FPermission & section->Permission()))
        return;
    WriteLn("");
    WriteLn("<p><h3>Variable " + Hex(static_cast<std::uint32_t>(V.DeviceUPID()), 4) + "h</h3></p>");
    WriteLn("");
    WriteLn("<table rules=none  border=0 width=600>");
    WriteLn("");
    WriteLn("<tr valign=\"TOP\">");
    WriteLn("<td width=25%><b>Path/Name:</b></td>");
    WriteLn("<td width=75%>Variables<BR>&#160 &#160 " + section->Caption() + "<BR>&#160 &#160 &#160 &#160 <b>" + V.Caption() +
            "</b><br>&#160</td>");
    WriteLn("</tr>");
    WriteLn("");
    WriteLn("<tr valign=\"TOP\">");
    WriteLn("<td><b>UPID:</b></td>");
    WriteLn("<td>" + Hex(static_cast<std::uint32_t>(V.DeviceUPID()), 4) + "h  (Decimal: " + Dec(V.DeviceUPID()) +
            ")<br>&#160</td>");
    WriteLn("</tr>");
    WriteLn("");
    WriteLn("<tr valign=\"TOP\">");
    WriteLn("<td><b>Description:</b></td>");
    WriteLn("<td>" + Description(&V.PropList()) + "<br>&#160</td>");
    WriteLn("</tr>");
    WriteLn("");
    WriteLn("<tr valign=\"TOP\">");
    WriteLn("<td><b>Data Type:</b></td>");
    WriteLn("<td>" + TVariableManager::VarTypeToStr(TVariableManager::StrToVarType(V.VarType())) + "<br>&#160</td>");
    WriteLn("</tr>");
    WriteLn("");
    WriteLn("<tr valign=\"TOP\">");
    WriteLn("<td><b>Access Code:</b></td>");
    WriteLn("<td>" + AccessText(V.AddrUsage(), false) + "<br>&#160</td>");
    WriteLn("</tr>");

    if (auto* iv = dynamic_cast<TIntVarItem*>(&V)) {
        int digits = 8;
        std::int64_t modulus = 0;
        VarIntFormat(V, digits, modulus);
        const double scale = iv->GetScale();
        const double offset = iv->GetOffset();
        const MyAnsiString unit = iv->GetUnitStr();
        WriteLn("");
        WriteLn("</table>");
        WriteLn("");
        WriteLn(TableStart);
        WriteLn("<tr>");
        WriteLn(HeaderCell("25%", "&#160"));
        WriteLn(HeaderCell("25%", "Scaled"));
        WriteLn(HeaderCell("25%", "Decimal"));
        WriteLn(HeaderCell("25%", "Hexadecimal"));
        WriteLn("</tr>");
        WriteLn("");
        WriteLn("<tr>");
        WriteLn(Cell("Scale"));
        WriteLn(Cell(FloatToStrGeneral(scale) + " " + unit));
        WriteLn(Cell("1"));
        WriteLn(Cell(Hex(1, digits) + "h"));
        WriteLn("</tr>");
        WriteLn("");
        const std::int64_t rawOffset = scale != 0 ? RoundEven(offset / scale) : 0;
        if (rawOffset != 0) {
            WriteLn("<tr>");
            WriteLn(Cell("Offset"));
            WriteLn(Cell(FloatToStrGeneral(offset) + " " + unit));
            WriteLn(Cell(Dec(rawOffset)));
            WriteLn(Cell(RawHex(rawOffset, digits, modulus)));
            WriteLn("</tr>");
            WriteLn("");
        }
        WriteLn("<tr>");
        WriteLn(Cell("Default Display Mode"));
        for (const char* m : {"SCALED", "DEC", "HEX"}) WriteLn(V.DisplayMode() == m ? Cell("x") : MyAnsiString(EmptyCell));
        WriteLn("</tr>");
        WriteLn("");
        WriteLn("");
        WriteLn("</table>");
        WriteLn("");
    } else if (auto* sv = dynamic_cast<TStringVarItem*>(&V)) {
        WriteLn("<tr valign=\"TOP\">");
        WriteLn("<td><b>Maximal Length:</b></td>");
        WriteLn("<td>" + Dec(sv->MaxSize()) + " AnsiCharacters<br>&#160</td>");
        WriteLn("</tr>");
        WriteLn("");
        if (sv->MaxSize() > 0) {
            for (const MyAnsiString& line : StringletRows(V.DeviceUPID(), sv->MaxSize())) WriteLn(line);
        }
        WriteLn("");
        WriteLn("</table>");
        WriteLn("");
    } else if (auto* ev = dynamic_cast<TEnumDirVarItem*>(&V);
               ev && (dynamic_cast<TEnumDir8VarItem*>(&V) || dynamic_cast<TEnumDir16VarItem*>(&V))) {
        WriteLn("");
        WriteLn("</table>");
        WriteLn("");
        if (ev->GetChildCount() > 0) {
            WriteLn("");
            WriteLn(TableStart);
            WriteLn("<tr>");
            WriteLn(HeaderCell("45%", "Child Name"));
            WriteLn(HeaderCell("20%", "Child Value Decimal"));
            WriteLn(HeaderCell("20%", "Child Value Hexadecimal"));
            WriteLn("</tr>");
            WriteLn("");
            for (int i = 0; i < ev->GetChildCount(); ++i) {
                const TEnumChildVarItem& child = ev->GetChild(i);
                if (!(child.Permission() & FPermission))
                    continue;
                WriteLn("<tr>");
                WriteLn(Cell(child.GetChildValueStr("SCALED")));
                WriteLn(Cell(child.GetChildValueStr("DEC")));
                WriteLn(Cell(child.GetChildValueStr("HEX")));
                WriteLn("</tr>");
                WriteLn("");
            }
            WriteLn("");
            WriteLn("</table>");
        }
    } else {
        WriteLn("");
        WriteLn("</table>");
        WriteLn("");
    }
    WriteLn("<p><br>&#160</p>");
}

} // namespace vo
