// The HTML reference of TParameterTreePrint: for each chosen firmware layer
// every parameter and every variable the document's user may read, with its
// place in the tree, UPID, description, type, access, scaling, limits and
// default, the pieces of a text and the choices of an enumerator or radio
// directory. The file is CP1252 text with CR LF line ends; texts of the
// model are written as they are. Lines are joined in the file's buffer,
// which goes to the file in large blocks.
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

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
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
constexpr int LayerEnd = 0x4000; // the first master UPID of no layer
constexpr std::int32_t StateUPID = 1377;

TNumText Hex(std::uint64_t Value, int Digits) { return TNumText::Hex(Value, Digits); }
TNumText Dec(std::int64_t Value) { return TNumText::Dec(Value); }

constexpr const char* EmptyCell = "<td VALIGN=\"TOP\">&#160;</td>";
constexpr const char* TableStart = "<table BORDER CELLSPACING=0 CELLPADDING=5 WIDTH=600>";

// A header cell of the given width ("25%") and text.
void HeaderCell(TLineFile& F, std::string_view Width, std::string_view Text) {
    F.Line("<td WIDTH=\"", Width, "\" VALIGN=\"TOP\" BGCOLOR=\"#000000\"><b><font COLOR=\"#ffffff\">", Text,
           "</font></b></td>");
}

// A value cell of the pieces.
template <class... T>
void Cell(TLineFile& F, const T&... Pieces) {
    F.Line("<td VALIGN=\"TOP\">", Pieces..., "</td>");
}

// "0105h (Read RAM, Read ROM)"; the Live part only for parameters.
void AddAccessText(TLineFile& F, std::uint16_t Usage, bool Live) {
    F.Add(Hex(Usage, 4), "h");
    if (Usage == 0)
        return;
    std::string text = " (";
    if (Usage & 0x0001)
        text += "Read RAM, ";
    if (Usage & 0x0004)
        text += "Read ROM, ";
    if (Usage & 0x0002)
        text += "Write RAM, ";
    if (Usage & 0x0008)
        text += "Write ROM, ";
    if (Live && (Usage & 0x000A))
        text += (Usage & 0x0100) ? "Live" : "Non-Live";
    if (text.back() == ' ')
        text.erase(text.size() - 2);
    F.Add(text, ")");
}

MyAnsiString Description(TPropertyList* Props) {
    return Props ? Props->GetInfoStr(ShellServices().InfoSysLang()) : MyAnsiString();
}

// The number a name of the model stands for when it is the decimal text of
// a master UPID of the four layers (as std::to_string writes it); else -1.
int LayerUPIDOf(std::string_view Name) {
    if (Name.empty() || Name.front() == '-' || (Name.size() > 1 && Name.front() == '0'))
        return -1;
    int upid = -1;
    const auto [end, error] = std::from_chars(Name.data(), Name.data() + Name.size(), upid);
    return error == std::errc() && end == Name.data() + Name.size() && upid < LayerEnd ? upid : -1;
}

// What the walk over the layers finds for each master UPID, looked up once:
// the node that the lookup by name would give (the first one of that name).
template <class T>
class TLayerTable {
public:
    TLayerTable() : FNodes(LayerEnd, nullptr), FSeen(LayerEnd, false) {}
    void Enter(std::string_view Name, T* Node) {
        const int upid = LayerUPIDOf(Name);
        if (upid >= 0 && !FSeen[static_cast<std::size_t>(upid)]) {
            FSeen[static_cast<std::size_t>(upid)] = true;
            FNodes[static_cast<std::size_t>(upid)] = Node;
        }
    }
    T* operator[](std::int32_t Upid) const { return FNodes[static_cast<std::size_t>(Upid)]; }

private:
    std::vector<T*> FNodes;
    std::vector<bool> FSeen;
};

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
TNumText RawHex(std::int64_t Value, int Digits, std::int64_t Modulus) {
    return Hex(static_cast<std::uint64_t>(Value < 0 ? Value + Modulus : Value), Digits);
}

// Rounded to the nearest integer, ties to even.
std::int64_t RoundEven(double X) { return static_cast<std::int64_t>(std::nearbyint(X)); }

// A table opened with a head row of four columns of equal width.
void QuarterColumnsHead(TLineFile& F, std::array<const char*, 4> Captions) {
    F.Line(TableStart);
    F.Line("<tr>");
    for (const char* Caption : Captions)
        HeaderCell(F, "25%", Caption);
    F.Line("</tr>");
}

// The table head of the scaled, decimal and hexadecimal columns.
void FourColumnHead(TLineFile& F) {
    QuarterColumnsHead(F, {"&#160;", "Scaled", "Decimal", "Hexadecimal"});
    F.Line("");
}

// The rows of the unit scale and (when it is not 0 raw) the unit offset.
void ScaleRows(TLineFile& F, double Scale, double Offset, std::string_view Unit, int Digits, std::int64_t Modulus) {
    F.Line("<tr>");
    Cell(F, "Scale");
    Cell(F, FloatToStrGeneral(Scale), " ", Unit);
    Cell(F, "1");
    Cell(F, Hex(1, Digits), "h");
    F.Line("</tr>");
    F.Line("");
    const std::int64_t rawOffset = Scale != 0 ? RoundEven(Offset / Scale) : 0;
    if (rawOffset != 0) {
        F.Line("<tr>");
        Cell(F, "Offset");
        Cell(F, FloatToStrGeneral(Offset), " ", Unit);
        Cell(F, Dec(rawOffset));
        Cell(F, RawHex(rawOffset, Digits, Modulus), "h");
        F.Line("</tr>");
        F.Line("");
    }
}

// "x" in the column of the display mode.
void ModeRow(TLineFile& F, std::string_view Mode) {
    F.Line("<tr>");
    Cell(F, "Default Display Mode");
    for (std::string_view m : {"SCALED", "DEC", "HEX"}) {
        if (Mode == m)
            Cell(F, "x");
        else
            F.Line(EmptyCell);
    }
    F.Line("</tr>");
}

// The head of the table of an enumerator's children.
void ChildTableHead(TLineFile& F, bool DefaultColumn) {
    F.Line("");
    F.Line(TableStart);
    F.Line("<tr>");
    HeaderCell(F, "45%", "Child Name");
    HeaderCell(F, "20%", "Child Value Decimal");
    HeaderCell(F, "20%", "Child Value Hexadecimal");
    if (DefaultColumn)
        HeaderCell(F, "15%", "Default Selection");
    F.Line("</tr>");
    F.Line("");
}

// The row of a text's stringlets: the UPIDs after the text's own UPID that
// hold its bytes, four each (MaxSize above 0).
void StringletRows(TLineFile& F, std::int64_t Upid, std::int64_t MaxSize) {
    const std::int64_t c = (MaxSize - 1) / 4 + 1;
    const TNumText first = Hex(static_cast<std::uint32_t>(Upid + 1), 4);
    F.Line("<tr valign=\"TOP\">");
    if (c > 1) {
        F.Line("<td><b>Stringlet UPIDs:</b></td>");
        F.Line("<td>", first, "h .. ", Hex(static_cast<std::uint32_t>(Upid + c), 4), "h <br>&#160;</td>");
    } else {
        F.Line("<td><b>Stringlet UPID:</b></td>");
        F.Line("<td>", first, "h<br>&#160;</td>");
    }
    F.Line("<td>      <br>&#160;</td>");
    F.Line("</tr>");
    F.Line("");
}

// The first table of an entry up to its access code: heading, path, UPID,
// description, data type.
void EntryHead(TLineFile& F, const char* Kind, std::int32_t Upid, std::string_view Path, std::string_view Description,
               std::string_view Type) {
    const TNumText hex = Hex(static_cast<std::uint32_t>(Upid), 4);
    F.Line("");
    F.Line("<p><h3>", Kind, " ", hex, "h</h3></p>");
    F.Line("");
    F.Line("<table rules=none  border=0 width=600>");
    F.Line("");
    F.Line("<tr valign=\"TOP\">");
    F.Line("<td width=25%><b>Path/Name:</b></td>");
    F.Line("<td width=75%>", Path, "<br>&#160;</td>");
    F.Line("</tr>");
    F.Line("");
    F.Line("<tr valign=\"TOP\">");
    F.Line("<td><b>UPID:</b></td>");
    F.Line("<td>", hex, "h  (Decimal: ", Dec(Upid), ")<br>&#160;</td>");
    F.Line("</tr>");
    F.Line("");
    F.Line("<tr valign=\"TOP\">");
    F.Line("<td><b>Description:</b></td>");
    F.Line("<td>", Description, "<br>&#160;</td>");
    F.Line("</tr>");
    F.Line("");
    F.Line("<tr valign=\"TOP\">");
    F.Line("<td><b>Data Type:</b></td>");
    F.Line("<td>", Type, "<br>&#160;</td>");
    F.Line("</tr>");
    F.Line("");
    F.Line("<tr valign=\"TOP\">");
    F.Line("<td><b>Access Code:</b></td>");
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
    FTextFile.Line("<html>");
    FTextFile.Line("<head>");
    FTextFile.Line("<meta HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1252\">");
    FTextFile.Line("<title>Parameter and Variable Object Reference Documentation</title>");
    FTextFile.Line("</head>");
    FTextFile.Line("<body>");
    FTextFile.Line("");
    FTextFile.Line("<p><h1>Parameter and Variable Object Reference Documentation</h1></p>");
    // A chosen layer whose name parameter is missing is left out with a
    // warning; the document is still complete.
    auto layerName = [&](const TLayer& L, MyAnsiString& Name) {
        const TParameter* name = FParameterService->FindParameter(L.NameUPID);
        if (!name) {
            if (TDebugManager* debug = DebugManager())
                debug->LogWarning("Reference document: the layer name parameter " + std::to_string(L.NameUPID) +
                                  " does not exist; the layer is left out");
            return false;
        }
        // A name not known now ends the document (the one of before stays
        // whole), saying which and why.
        if (!name->GetValid())
            name->RaiseNotValid();
        Name = name->GetStrValue();
        return true;
    };
    // The parameters by master UPID, as FindParameter finds them (its keys
    // are the master UPIDs' decimal texts).
    TLayerTable<TParameter> parameters;
    if (FFirmwareLayers & 0x0F)
        for (int i = 0; i < FParameterService->GetParameterCount(); ++i) {
            const auto& entry = FParameterService->GetParameterEntry(i);
            parameters.Enter(entry.Key, entry.Node);
        }
    // A layer the document cannot describe says why, instead of leaving an
    // empty page.
    auto note = [&](const TLayer& L, const MyAnsiString& Why) {
        static const char* const kinds[] = {"OS", "MC", "Interface", "Application"};
        const char* kind = kinds[L.Bit == 1 ? 0 : L.Bit == 2 ? 1
                                     : L.Bit == 4            ? 2
                                                             : 3];
        FTextFile.Line("");
        FTextFile.Line("<p><b>", MyAnsiString(kind), " layer:</b> ", Why, "</p>");
    };
    for (const TLayer& layer : Layers) {
        MyAnsiString name;
        if (!(FFirmwareLayers & layer.Bit))
            continue;
        if (!layerName(layer, name)) {
            note(layer, "the drive's firmware has no such layer (no parameter " + std::to_string(layer.NameUPID) + " names it), so there is nothing to describe.");
            continue;
        }
        FTextFile.Line("");
        FTextFile.Line("<p><h2>Parameters of ", name, ":</h2></p>");
        FTextFile.Line("");
        int described = 0;
        for (std::int32_t upid = layer.First; upid <= layer.First + 0x0FFF; ++upid)
            if (TParameter* p = parameters[upid]) {
                described += p->CanRead(FPermission) && p->UPID() < PseudoUPID;
                AddParHtmlDescription(*p);
            }
        if (described == 0)
            note(layer, "none of its parameters can be read at the logged-in user level.");
    }
    if (FVariableService) {
        // The variables by name, as FindVariable finds them: sections in
        // order, variables in order, the first of a name.
        TLayerTable<TVarItem> variables;
        if (FFirmwareLayers & 0x0F)
            for (int d = 0; d < FVariableService->DirCount(); ++d) {
                const TDirItem& dir = FVariableService->GetDirItem(d);
                for (int i = 0; i < dir.GetCount(); ++i) {
                    TVarItem& v = dir.GetVarItem(i);
                    variables.Enter(v.GetVarName(), &v);
                }
            }
        for (const TLayer& layer : Layers) {
            MyAnsiString name;
            if (!(FFirmwareLayers & layer.Bit) || !layerName(layer, name))
                continue;
            FTextFile.Line("");
            FTextFile.Line("<p><h2>Variables of ", name, ":</h2></p>");
            FTextFile.Line("");
            for (std::int32_t upid = layer.First; upid <= layer.First + 0x0FFF; ++upid)
                if (TVarItem* v = variables[upid])
                    AddVarHtmlDescription(*v);
        }
    }
    FTextFile.Line("</body>");
    FTextFile.Line("</html>");
    FTextFile.Close();
}

void TParameterTreePrint::AddParHtmlDescription(TParameter& P) {
    if (!P.CanRead(FPermission) || P.UPID() >= PseudoUPID)
        return;
    TLineFile& f = FTextFile;
    // The path: one line per ancestor, each indented two steps deeper.
    MyAnsiString& path = FPathText;
    {
        MyAnsiString& full = FFullPath;
        full.clear();
        P.AppendPath(full);
        path.assign("Parameters");
        int indent = 0;
        std::size_t from = 0;
        for (std::size_t at = full.find('\\'); at != MyAnsiString::npos; at = full.find('\\', from)) {
            indent += 2;
            path += "<BR>";
            for (int i = 0; i < indent; ++i) path += "&#160; ";
            path.append(full, from, at - from);
            from = at + 1;
        }
        indent += 2;
        path += "<BR>";
        for (int i = 0; i < indent; ++i) path += "&#160; ";
        path += "<b>";
        path += P.Caption();
        path += "</b> ";
    }
    const std::uint16_t usage = P.AddrUsage();
    const bool writable = (usage & 0x000A) != 0;

    EntryHead(f, "Parameter", P.UPID(), path, Description(P.PropList()), P.TypeStr());
    f.Add("<td>");
    AddAccessText(f, usage, true);
    f.Line("<br>&#160;</td>");
    f.Line("</tr>");

    const TUnitSystem us = UnitManager().GetUnitSystem();
    if (auto* ip = dynamic_cast<TGenericIntParameter*>(&P)) {
        int digits = 8;
        std::int64_t modulus = 0;
        IntFormat(P, digits, modulus);
        // A UUID that names no unit shows unscaled, as the values do.
        TUnitInfo unit;
        if (const TDeviceUnit* du = ip->DeviceUnit())
            unit = du->GetUnitInfo(us);
        f.Line("");
        f.Line("</table>");
        f.Line("");
        FourColumnHead(f);
        if (!ip->IsUPIDScaled())
            ScaleRows(f, unit.Scale, unit.Offset, unit.Caption, digits, modulus);
        if (writable) {
            using TGetter = void (TGenericIntParameter::*)(TValueRec&, TUnitSystem, const MyAnsiString&) const;
            static const MyAnsiString scaled = "SCALED", dec = "DEC", hex = "HEX";
            auto limitRow = [&](const char* Label, TGetter Get) {
                f.Line("<tr>");
                Cell(f, Label);
                TValueRec v;
                if (ip->IsUPIDScaled()) {
                    f.Line(EmptyCell);
                } else {
                    (ip->*Get)(v, us, scaled);
                    Cell(f, v.ValueStr, " ", v.UnitStr);
                }
                (ip->*Get)(v, us, dec);
                Cell(f, v.ValueStr);
                (ip->*Get)(v, us, hex);
                Cell(f, v.ValueStr);
                f.Line("</tr>");
                f.Line("");
            };
            limitRow("Minimal Value", &TGenericIntParameter::GetMinValueStr);
            limitRow("Maximal Value", &TGenericIntParameter::GetMaxValueStr);
            limitRow("Default Value", &TGenericIntParameter::GetDefaultStr);
        }
        ModeRow(f, P.GetDisplayModeStr());
        f.Line("");
        f.Line("</table>");
    } else if (auto* sp = dynamic_cast<TStringParameter*>(&P)) {
        const TParameterText& text = sp->Text();
        f.Line("<tr valign=\"TOP\">");
        f.Line("<td><b>Maximal Length:</b></td>");
        f.Line("<td>", Dec(text.FMaxSize), " AnsiCharacters<br>&#160;</td>");
        f.Line("</tr>");
        f.Line("");
        if (writable) {
            const int n = (text.FMaxSize + 3) / 4 * 4;
            bool shift = false;
            if (n > 0)
                if (const TParameter* state = FParameterService->FindParameter(StateUPID)) {
                    // Where the pieces start is not guessed: without the
                    // state the document is not written, and says why.
                    if (!state->GetValid())
                        state->RaiseNotValid();
                    const auto low = state->GetIntValue() & 0xFF;
                    shift = low == 16 || low == 17;
                }
            f.Line("<tr valign=\"TOP\">");
            f.Line("<td><b>Default MyAnsiString:</b></td>");
            f.Line("<td>&#39;", text.FDefaultValue, "&#39;<br>&#160;</td>");
            f.Line("</tr>");
            f.Line("");
            f.Line("</table>");
            f.Line("");
            QuarterColumnsHead(f, {"Stringlet UPID", "Default MyAnsiStringlet", "Decimal Value", "Hexadecimal Value"});
            const std::string_view defaultText = text.FDefaultValue;
            for (int k = 4; k <= n; k += 4) {
                const std::size_t from = static_cast<std::size_t>(k - 4);
                const std::string_view piece = from < defaultText.size() ? defaultText.substr(from, 4) : std::string_view();
                std::uint32_t bits = 0;
                for (std::size_t i = 0; i < piece.size(); ++i)
                    bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(piece[i])) << (8 * i);
                const std::int32_t value = static_cast<std::int32_t>(bits);
                const std::int32_t upid = P.UPID() + k / 4 - (shift ? 1 : 0);
                f.Line("<tr>");
                Cell(f, Hex(static_cast<std::uint32_t>(upid), 4), "h");
                Cell(f, "&#39;", piece, "&#39;");
                Cell(f, Dec(value));
                // A negative value shows all sixteen digits of its 64 bits.
                Cell(f, Hex(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), 8), "h");
                f.Line("</tr>");
                f.Line("");
            }
            f.Line("");
            f.Line("</table>");
        } else if (text.FMaxSize > 0) {
            StringletRows(f, P.UPID(), text.FMaxSize);
            f.Line("</table>");
            f.Line("");
        } else {
            f.Line("</table>");
            f.Line("");
        }
    } else if (auto* bp = dynamic_cast<TBoolParameter*>(&P)) {
        f.Line("");
        f.Line("</table>");
        f.Line("");
        FourColumnHead(f);
        if (writable) {
            f.Line("<tr>");
            Cell(f, "Default Value");
            TValueRec v;
            bp->GetDefaultStr(v, us, "SCALED");
            Cell(f, v.ValueStr, " ", v.UnitStr);
            bp->GetDefaultStr(v, us, "DEC");
            Cell(f, v.ValueStr);
            bp->GetDefaultStr(v, us, "HEX");
            Cell(f, v.ValueStr);
            f.Line("</tr>");
            f.Line("");
        }
        ModeRow(f, P.GetDisplayModeStr());
        f.Line("");
        f.Line("</table>");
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
        f.Line("</table>");
        f.Line("");
        if (choice && !children.empty()) {
            ChildTableHead(f, writable);
            for (const TChild& c : children) {
                if (!c.Readable)
                    continue;
                f.Line("<tr>");
                Cell(f, c.Caption);
                Cell(f, Dec(c.Value));
                Cell(f, Hex(static_cast<std::uint32_t>(c.Value), digits), "h");
                if (writable) {
                    if (c.Value == defaultValue)
                        Cell(f, "x");
                    else
                        f.Line(EmptyCell);
                }
                f.Line("</tr>");
                f.Line("");
            }
            f.Line("");
            f.Line("</table>");
        }
    }
    f.Line("<p><br>&#160;</p>");
}

void TParameterTreePrint::AddVarHtmlDescription(TVarItem& V) {
    const auto* section = dynamic_cast<const TDirItem*>(V.Parent());
    if (!(FPermission & V.Permission()) || !section || !(FPermission & section->Permission()))
        return;
    TLineFile& f = FTextFile;
    MyAnsiString& path = FPathText;
    path.assign("Variables<BR>&#160; &#160; ");
    path += section->Caption();
    path += "<BR>&#160; &#160; &#160; &#160; <b>";
    path += V.Caption();
    path += "</b>";
    EntryHead(f, "Variable", V.DeviceUPID(), path, Description(&V.PropList()),
              TVariableManager::VarTypeToStr(TVariableManager::StrToVarType(V.VarType())));
    f.Add("<td>");
    AddAccessText(f, V.AddrUsage(), false);
    f.Line("<br>&#160;</td>");
    f.Line("</tr>");

    if (auto* iv = dynamic_cast<TIntVarItem*>(&V)) {
        int digits = 8;
        std::int64_t modulus = 0;
        VarIntFormat(V, digits, modulus);
        const double scale = iv->GetScale();
        const double offset = iv->GetOffset();
        const MyAnsiString unit = iv->GetUnitStr();
        f.Line("");
        f.Line("</table>");
        f.Line("");
        FourColumnHead(f);
        ScaleRows(f, scale, offset, unit, digits, modulus);
        ModeRow(f, V.DisplayMode());
        f.Line("");
        f.Line("");
        f.Line("</table>");
        f.Line("");
    } else if (auto* sv = dynamic_cast<TStringVarItem*>(&V)) {
        f.Line("<tr valign=\"TOP\">");
        f.Line("<td><b>Maximal Length:</b></td>");
        f.Line("<td>", Dec(sv->MaxSize()), " AnsiCharacters<br>&#160;</td>");
        f.Line("</tr>");
        f.Line("");
        if (sv->MaxSize() > 0)
            StringletRows(f, V.DeviceUPID(), sv->MaxSize());
        f.Line("");
        f.Line("</table>");
        f.Line("");
    } else if (auto* ev = dynamic_cast<TEnumDirVarItem*>(&V);
               ev && (dynamic_cast<TEnumDir8VarItem*>(&V) || dynamic_cast<TEnumDir16VarItem*>(&V))) {
        f.Line("");
        f.Line("</table>");
        f.Line("");
        if (ev->GetChildCount() > 0) {
            ChildTableHead(f, false);
            for (int i = 0; i < ev->GetChildCount(); ++i) {
                const TEnumChildVarItem& child = ev->GetChild(i);
                if (!(child.Permission() & FPermission))
                    continue;
                f.Line("<tr>");
                Cell(f, child.GetChildValueStr("SCALED"));
                Cell(f, child.GetChildValueStr("DEC"));
                Cell(f, child.GetChildValueStr("HEX"));
                f.Line("</tr>");
                f.Line("");
            }
            f.Line("");
            f.Line("</table>");
        }
    } else {
        f.Line("");
        f.Line("</table>");
        f.Line("");
    }
    f.Line("<p><br>&#160;</p>");
}

} // namespace vo
