// The HTML reference of parameters: the frame and its layers, the entries of
// each kind (access texts, scale and offset rows, limits, stringlets,
// choices), what the document's user may not read, and a layer without its
// name parameter.
#include "parameters/ParPrt.h"
#include "parameters/PtEnum.h"
#include "parameters/PtInt.h"
#include "parameters/PtStr.h"
#include "parameters/UniMan.h"
#include "platform/FileNames.h"

#include "tests/parameters/ParTestUtil.h"
#include "tests/support/ExpectError.h"
#include "tests/support/TestShell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <unistd.h>

namespace vo {
namespace {

// Key lists for the [D:...] records of the test tree. An [A ...] record gives its values by
// position in this order, so adding or moving a key shifts the meaning of the values in the trees
// below. In "[A 1024 2 'Mode' 255 15 '' 2 ]" the UPID is 1024, the level 2, the permission 255 and
// the address usage 15; the last 2 falls on /DefValue, which is appended where the list is used.
constexpr const char* HtmlBaseKeys = "/UPID 0 /Level 1 /Caption '' /Permission 255 /AddrUsage 15 /UseVFlag ''";
// Integers carry a second UPID after the first, so their records start with two numbers. In 'Offs'
// the tail "'SCALED' 6 -100 100 3 ''" is display mode, unit 6, minimum, maximum, default 3 and no
// additional function.
constexpr const char* IntKeys = "/UPID 0 /DEVICE_UPID 0 /Level 1 /Caption '' /Permission 255 /AddrUsage 15 /UseVFlag '' "
                                "/DisplayMode '' /UUID 0 /MinValue 0 /MaxValue 0 /DefValue 0 /AdditionalFunction ''";

// Compared byte for byte, so the CR LF ends and the blank lines count. The tests read the file in
// binary mode for the same reason.
constexpr const char* Frame = "<html>\r\n<head>\r\n"
                              "<meta HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1252\">\r\n"
                              "<title>Parameter and Variable Object Reference Documentation</title>\r\n"
                              "</head>\r\n<body>\r\n\r\n"
                              "<p><h1>Parameter and Variable Object Reference Documentation</h1></p>\r\n";
constexpr const char* FrameEnd = "</body>\r\n</html>\r\n";

// Builds one small parameter tree and points a writer at it and at a file of its own. A test picks
// the layers through Document(), which writes the file and returns its text, then cuts single
// parameters out with Entry(). The writer is called directly here, with no device and no turn of a
// client to wait for. Tests may change the writer's permission or a node between two documents,
// since each call of Document() writes anew.
class ParHtmlTest : public test::ParameterFixture {
protected:
    void SetUp() override {
        ParameterFixture::SetUp();
        // The classes are registered under the names that the [D:...] records of the tree use,
        // before the tree is built from them.
        Classes.RegisterParameterClass(ParameterClass<TSInt16Parameter>(), "SInt16");
        Classes.RegisterParameterClass(ParameterClass<TUInt16Parameter>(), "UInt16");
        Classes.RegisterParameterClass(ParameterClass<TStringParameter>(), "String");
        Classes.RegisterParameterClass(ParameterClass<TEnumDir16Parameter>(), "EnumDir16");
        Classes.RegisterParameterClass(ParameterClass<TEnumChild16Parameter>(), "EnumChild16");
        UnitManager().SetUnitSystem(usSI);
        // Unit 6 has an inch entry and millimetre entries with offset -0.5 and scale 0.5. With the
        // SI system a raw value of 3 therefore reads -0.5 + 3 * 0.5 = 1 mm, which IntegerRows
        // relies on.
        InitUnits("[A 6 'len' 'in' 0.0 1.0 'mm' -0.5 0.5 'mm' -0.5 0.5 ]");
        // Opens a record that reuses the String definition. That definition must come earlier in
        // the text, so 'OS File Name', which carries it, stands before the other strings.
        const MyAnsiString s = " [R @String [A ";
        // Level and order make the tree: the level 3 choices belong to the level 2 enumerator
        // right before them, so 'Off' and 'On' go to 'Mode' and 'A' to 'View'. The address usage
        // is a bit set: 1 and 4 are the reads, 2 and 8 the writes, 256 marks live. For example 267
        // is 256 + 8 + 2 + 1, printed as 010Bh. UPIDs are decimal here but hexadecimal in the
        // document, so 1300 is looked up as 0514.
        Nodes = BuildTree(MyAnsiString("[A [R ") + test::DirDef + " [A 256 1 'Motor' 85 0 '' ] ]" + " [R [D:String " + HtmlBaseKeys +
                          " /DefValue '' /MaxSize 0 ] [A 1300 2 'OS File Name' 85 5 '' 'VxOS' 4 ] ]" + s +
                          "512 2 'Name' 255 15 '' 'ABCDEFGHIJ' 10 ] ]" + s + "528 2 'Tag' 255 261 '' '' 5 ] ]" + s +
                          "529 2 'Empty' 255 15 '' '' 0 ] ]" + " [R [D:SInt16 " + IntKeys +
                          " ] [A 768 768 2 'Offs' 255 267 '' 'SCALED' 6 -100 100 3 '' ] ]" +
                          " [R @SInt16 [A 769 769 2 'Scaled' 255 11 '' 'DEC' 0 0 1000 7 'UPIDSCALE:768' ] ]" +
                          " [R @SInt16 [A 770 770 2 'Flags' 255 256 '' 'HEX' 0 0 1000 7 '' ] ]" +
                          " [R @SInt16 [A 771 771 2 'Secret' 12 15 '' 'HEX' 0 0 1000 7 '' ] ]" +
                          " [R [D:EnumDir16 " + HtmlBaseKeys + " /DefValue 0 ] [A 1024 2 'Mode' 255 15 '' 2 ] ]" +
                          " [R [D:EnumChild16 /UPID 65535 /Level 3 /Caption '' /Permission 255 /AddrUsage 0 /UseVFlag '' /ChildValue 0 ] "
                          "[A 65535 3 'Off' 255 0 '' 1 ] ]" +
                          " [R @EnumChild16 [A 65535 3 'On' 255 0 '' 2 ] ]" + " [R @EnumDir16 [A 1025 2 'View' 255 1 '' 2 ] ]" +
                          " [R @EnumChild16 [A 65535 3 'A' 255 0 '' 1 ] ]" + " [R @Directory [A 1026 2 'Sub' 85 0 '' ] ] ]");
        // The heading of the first layer takes its name from this parameter, which needs valid
        // data. InvalidLayerNameIsAnError clears that validity again to provoke the error.
        Node("OS File Name").SetStrValue("VxOS");
        Node("OS File Name").CopyTempToData();
        // Without a variable service the document can hold parameters only; FrameAndLayers checks
        // that no variables heading appears.
        Writer.SetServices(&Service(), nullptr);
        // A node is described when its permission shares a bit with this mask. 85 (55h) and 255
        // do, while 'Secret' with 12 (0Ch) does not.
        Writer.SetPermission(0x03);
        // The process id and the test's name keep test processes that run side by side from
        // writing the same file.
        File = std::filesystem::path(::testing::TempDir()) /
            ("parhtml_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".htm");
        Writer.SetFileName(File);
    }
    void TearDown() override {
        std::filesystem::remove(File);
        ParameterFixture::TearDown();
    }
    // Returns the first node with this caption. A missing caption fails the test but does not stop
    // it: the test goes on with the first node, so later failures may only follow from this one.
    // Only the tree built in SetUp is searched.
    TParameter& Node(const MyAnsiString& Caption) {
        for (TParameter* p : Nodes)
            if (p->Caption() == Caption)
                return *p;
        ADD_FAILURE() << Caption;
        return *Nodes.front();
    }
    // Layers is a bit mask, so 1 | 4 asks for two layers and 0 for the bare frame. An error of the
    // writer passes through before the file is read. The text always comes from File, so a test
    // that gives the writer another file name can't use this.
    std::string Document(std::int32_t Layers) {
        Writer.SetFirmwareLayers(Layers);
        Writer.CreateHtmlTreeDoc();
        std::ifstream f(File, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    // The entry of the parameter at UPID (hex text), up to its last line.
    static std::string Entry(const std::string& Doc, const std::string& Upid) {
        const std::size_t from = Doc.find("\r\n<p><h3>Parameter " + Upid + "h</h3></p>");
        // The marker is not empty, yet it holds none of the texts looked for. A check that
        // something is absent would pass on it, so such a check needs another one beside it that
        // finds something in the same entry.
        if (from == std::string::npos)
            return "<none>";
        const std::string end = "<p><br>&#160;</p>\r\n";
        const std::size_t to = Doc.find(end, from);
        // Skips the CR LF that the search included to match only at a line start, and keeps the
        // closing paragraph, so an entry can be compared whole.
        return Doc.substr(from + 2, to + end.size() - from - 2);
    }

    test::TestShell Shell;
    std::vector<TParameter*> Nodes;
    std::filesystem::path File;
    TParameterTreePrint Writer;
};

TEST_F(ParHtmlTest, FrameAndLayers) {
    EXPECT_EQ(Document(0), std::string(Frame) + FrameEnd);
    // Layer 4 has no name parameter: it is left out with a word why, the
    // document is whole.
    const std::string doc = Document(1 | 4);
    // rfind with position 0 can match only at the start, so this is a test for the prefix. The
    // first entry is the directory 'Motor', UPID 256 or 0100h.
    EXPECT_EQ(doc.rfind(Frame + std::string("\r\n<p><h2>Parameters of VxOS:</h2></p>\r\n\r\n\r\n<p><h3>Parameter 0100h"), 0), 0u);
    const std::string tail = "<p><br>&#160;</p>\r\n\r\n<p><b>Interface layer:</b> the drive's firmware has no such layer "
                             "(no parameter 1380 names it), so there is nothing to describe.</p>\r\n" +
        std::string(FrameEnd);
    ASSERT_GT(doc.size(), tail.size());
    EXPECT_EQ(doc.substr(doc.size() - tail.size()), tail);
    // Searching on from 30 characters behind the first heading shows that there is no second one,
    // so the layer without a name gets no heading either.
    EXPECT_EQ(doc.find("<h2>Parameters of", 30 + doc.find("<h2>Parameters of")), std::string::npos);
    EXPECT_EQ(doc.find("Variables of"), std::string::npos) << "no variable service";
    // Not readable by the document's user: no trace at all.
    EXPECT_EQ(doc.find("0303h"), std::string::npos);
    EXPECT_EQ(doc.find("Secret"), std::string::npos);
    // The user's mask is now 0Ch, which shares bits with 'Secret' (12) and still with the
    // directory above it (85 & 12 = 4). This proves that the permission alone kept the entry out
    // before.
    Writer.SetPermission(0x0C);
    EXPECT_NE(Document(1).find("Secret"), std::string::npos);
}

// Of the nodes under one master UPID only the first is described, and a
// master UPID past the four layers never is.
TEST_F(ParHtmlTest, FirstNodeOfAMasterUPIDOnly) {
    const MyAnsiString values = " 255 15 '' 'DEC' 0 0 1000 7 '' ] ]";
    // The first number of each record is the master UPID, the second the device's own. 'First' and
    // 'Second' share 773 (0305h) and differ only in the second, and 'Beyond' has 16384 (4000h).
    // The tree is added beside the one from SetUp, which still supplies the name of the first
    // layer.
    BuildTree(MyAnsiString("[A [R ") + test::DirDef + " [A 257 1 'More' 85 0 '' ] ] [R [D:SInt16 " + IntKeys +
                  " ] [A 773 773 2 'First'" + values + " [R @SInt16 [A 773 774 2 'Second'" + values +
                  " [R @SInt16 [A 16384 775 2 'Beyond'" + values + " ]",
              "Tree-2");
    const std::string doc = Document(1 | 2 | 4 | 8);
    EXPECT_NE(Entry(doc, "0305").find("<b>First</b>"), std::string::npos);
    EXPECT_EQ(doc.find("Second"), std::string::npos);
    EXPECT_EQ(doc.find("Beyond"), std::string::npos);
}

// Address usage 15 lacks the live bit, so the access text ends in Non-Live. The x stands at 'On'
// because its value 2 equals the default of 'Mode'.
TEST_F(ParHtmlTest, EnumeratorEntryWholeAndChoicesTables) {
    const std::string doc = Document(1);
    const std::string type = Node("Mode").TypeStr();
    EXPECT_EQ(Entry(doc, "0400"),
              "<p><h3>Parameter 0400h</h3></p>\r\n\r\n"
              "<table rules=none  border=0 width=600>\r\n\r\n"
              "<tr valign=\"TOP\">\r\n<td width=25%><b>Path/Name:</b></td>\r\n"
              "<td width=75%>Parameters<BR>&#160; &#160; Motor<BR>&#160; &#160; &#160; &#160; <b>Mode</b> <br>&#160;</td>\r\n</tr>\r\n\r\n"
              "<tr valign=\"TOP\">\r\n<td><b>UPID:</b></td>\r\n<td>0400h  (Decimal: 1024)<br>&#160;</td>\r\n</tr>\r\n\r\n"
              "<tr valign=\"TOP\">\r\n<td><b>Description:</b></td>\r\n<td><br>&#160;</td>\r\n</tr>\r\n\r\n"
              "<tr valign=\"TOP\">\r\n<td><b>Data Type:</b></td>\r\n<td>" +
                  type +
                  "<br>&#160;</td>\r\n</tr>\r\n\r\n"
                  "<tr valign=\"TOP\">\r\n<td><b>Access Code:</b></td>\r\n"
                  "<td>000Fh (Read RAM, Read ROM, Write RAM, Write ROM, Non-Live)<br>&#160;</td>\r\n</tr>\r\n"
                  "</table>\r\n\r\n\r\n"
                  "<table BORDER CELLSPACING=0 CELLPADDING=5 WIDTH=600>\r\n<tr>\r\n"
                  "<td WIDTH=\"45%\" VALIGN=\"TOP\" BGCOLOR=\"#000000\"><b><font COLOR=\"#ffffff\">Child Name</font></b></td>\r\n"
                  "<td WIDTH=\"20%\" VALIGN=\"TOP\" BGCOLOR=\"#000000\"><b><font COLOR=\"#ffffff\">Child Value Decimal</font></b></td>\r\n"
                  "<td WIDTH=\"20%\" VALIGN=\"TOP\" BGCOLOR=\"#000000\"><b><font COLOR=\"#ffffff\">Child Value Hexadecimal</font></b></td>\r\n"
                  "<td WIDTH=\"15%\" VALIGN=\"TOP\" BGCOLOR=\"#000000\"><b><font COLOR=\"#ffffff\">Default Selection</font></b></td>\r\n"
                  "</tr>\r\n\r\n"
                  "<tr>\r\n<td VALIGN=\"TOP\">Off</td>\r\n<td VALIGN=\"TOP\">1</td>\r\n<td VALIGN=\"TOP\">0001h</td>\r\n"
                  "<td VALIGN=\"TOP\">&#160;</td>\r\n</tr>\r\n\r\n"
                  "<tr>\r\n<td VALIGN=\"TOP\">On</td>\r\n<td VALIGN=\"TOP\">2</td>\r\n<td VALIGN=\"TOP\">0002h</td>\r\n"
                  "<td VALIGN=\"TOP\">x</td>\r\n</tr>\r\n\r\n\r\n</table>\r\n<p><br>&#160;</p>\r\n");
    // Read-only: three columns.
    const std::string view = Entry(doc, "0401");
    // 'View' has address usage 1, which can't be written, so the column for the default is dropped
    // and the row of 'A' ends after the hexadecimal value.
    EXPECT_EQ(view.find("Default Selection"), std::string::npos);
    EXPECT_NE(view.find("<tr>\r\n<td VALIGN=\"TOP\">A</td>\r\n<td VALIGN=\"TOP\">1</td>\r\n<td VALIGN=\"TOP\">0001h</td>\r\n</tr>"),
              std::string::npos);
    // Another directory: the first table ends the entry; no address usage.
    EXPECT_NE(Entry(doc, "0402").find("<td>0000h<br>&#160;</td>\r\n</tr>\r\n</table>\r\n\r\n<p><br>&#160;</p>"), std::string::npos);
}

TEST_F(ParHtmlTest, IntegerRows) {
    const std::string doc = Document(1);
    const std::string offs = Entry(doc, "0300");
    const std::string cell = "<td VALIGN=\"TOP\">";
    EXPECT_NE(offs.find("<td>010Bh (Read RAM, Write RAM, Write ROM, Live)<br>&#160;</td>"), std::string::npos);
    // The columns are name, scaled, decimal and hexadecimal value. The scale row shows one raw
    // step, 0.5 mm. The offset row shows -0.5 mm as the raw value -0.5 / 0.5 = -1, which is FFFFh
    // in 16 bits.
    EXPECT_NE(offs.find("<tr>\r\n" + cell + "Scale</td>\r\n" + cell + "0.5 mm</td>\r\n" + cell + "1</td>\r\n" + cell + "0001h</td>\r\n</tr>"),
              std::string::npos)
        << offs;
    EXPECT_NE(offs.find("<tr>\r\n" + cell + "Offset</td>\r\n" + cell + "-0.5 mm</td>\r\n" + cell + "-1</td>\r\n" + cell + "FFFFh</td>\r\n</tr>"),
              std::string::npos);
    EXPECT_NE(offs.find("<tr>\r\n" + cell + "Default Value</td>\r\n" + cell + "1 mm</td>\r\n" + cell + "3</td>\r\n" + cell + "0003h</td>"),
              std::string::npos);
    // The x falls in the scaled column, because 'Offs' is shown as 'SCALED' by default.
    EXPECT_NE(offs.find(cell + "Default Display Mode</td>\r\n" + cell + "x</td>\r\n" + cell + "&#160;</td>\r\n" + cell + "&#160;</td>\r\n</tr>"),
              std::string::npos);

    const std::string scaled = Entry(doc, "0301");
    // 'Scaled' has unit 0, so it gets no scale row and its scaled column stays blank, though it is
    // writable and so lists its limits.
    EXPECT_EQ(scaled.find("Scale</td>"), std::string::npos);
    EXPECT_NE(scaled.find("<tr>\r\n" + cell + "Minimal Value</td>\r\n" + cell + "&#160;</td>\r\n" + cell + "0</td>"), std::string::npos);
    EXPECT_NE(scaled.find(cell + "Maximal Value</td>\r\n" + cell + "&#160;</td>\r\n" + cell + "1000</td>"), std::string::npos);

    const std::string flags = Entry(doc, "0302");
    // Only the live bit is set, with no read or write, so the brackets stay empty. A usage of 0,
    // as in entry 0402h, prints no brackets at all.
    EXPECT_NE(flags.find("<td>0100h ()<br>&#160;</td>"), std::string::npos);
    EXPECT_EQ(flags.find("Minimal Value"), std::string::npos) << "not writable";
    EXPECT_EQ(flags.find("Offset"), std::string::npos) << "a unit without offset";
}

TEST_F(ParHtmlTest, StringPieces) {
    const std::string doc = Document(1);
    const std::string cell = "<td VALIGN=\"TOP\">";
    const std::string name = Entry(doc, "0200");
    EXPECT_NE(name.find("<td>10 AnsiCharacters<br>&#160;</td>"), std::string::npos);
    EXPECT_NE(name.find("<td>&#39;ABCDEFGHIJ&#39;<br>&#160;</td>"), std::string::npos);
    // A writable text is cut into pieces of four characters, numbered from the UPID after its own.
    // Each piece is read as a little-endian number: 'ABCD' is 41h 42h 43h 44h and gives 44434241h.
    EXPECT_NE(name.find("<tr>\r\n" + cell + "0201h</td>\r\n" + cell + "&#39;ABCD&#39;</td>\r\n" + cell + "1145258561</td>\r\n" + cell +
                        "44434241h</td>\r\n</tr>\r\n\r\n<tr>\r\n" + cell + "0202h</td>\r\n" + cell + "&#39;EFGH&#39;</td>"),
              std::string::npos)
        << name;
    // The last piece holds the two characters left of ten, and its upper bytes are zero: 'IJ'
    // gives 4A49h, or 19017.
    EXPECT_NE(name.find("<tr>\r\n" + cell + "0203h</td>\r\n" + cell + "&#39;IJ&#39;</td>\r\n" + cell + "19017</td>\r\n" + cell +
                        "00004A49h</td>\r\n</tr>\r\n\r\n\r\n</table>\r\n<p><br>&#160;</p>"),
              std::string::npos);
    // A writable text of no length: the head of the pieces' table only.
    EXPECT_NE(Entry(doc, "0211").find("Hexadecimal Value</font></b></td>\r\n</tr>\r\n\r\n</table>\r\n<p>"), std::string::npos);

    // Texts that can't be written list the UPIDs of their pieces in the entry's first table. Size
    // 4 needs one piece, so the label is singular.
    EXPECT_NE(Entry(doc, "0514").find("<td><b>Stringlet UPID:</b></td>\r\n<td>0515h<br>&#160;</td>\r\n<td>      <br>&#160;</td>"),
              std::string::npos);
    const std::string tag = Entry(doc, "0210");
    EXPECT_NE(tag.find("<td>0105h (Read RAM, Read ROM)<br>&#160;</td>"), std::string::npos);
    // Size 5 needs two pieces, the second for a single character, so the row shows a range.
    EXPECT_NE(tag.find("<td><b>Stringlet UPIDs:</b></td>\r\n<td>0211h .. 0212h <br>&#160;</td>"), std::string::npos);
}

// A layer name that cannot be read ends the document with the error; the
// writer is ready and the document of before stays whole (a document is
// put in place only once it is complete).
TEST_F(ParHtmlTest, InvalidLayerNameIsAnError) {
    {
        // The inner block closes the stream, so the old content is on disk before the writer runs.
        std::ofstream(File, std::ios::binary) << "before";
    }
    Node("OS File Name").ClrAttrFlag(AttrValid);
    EXPECT_THROW(Document(1), Exception);
    EXPECT_EQ(Writer.State(), TTreePrintState::stReady);
    // Read directly, because Document() would try to write again and throw.
    std::ifstream f(File, std::ios::binary);
    const std::string doc{std::istreambuf_iterator<char>(f), {}};
    EXPECT_EQ(doc, "before");
}

// A disk that takes nothing: the document ends with the error and the
// writer is ready again.
TEST_F(ParHtmlTest, FullDiskIsAnError) {
    // On Linux each write to this device fails with "No space left on device", which gives a full
    // disk without filling one. Systems that lack it skip the test.
    const std::filesystem::path full = "/dev/full";
    if (!std::filesystem::exists(full))
        GTEST_SKIP() << "no " << full;
    // Only the writer gets this path. File keeps its own, so TearDown never tries to remove the
    // device.
    Writer.SetFileName(full);
    Writer.SetFirmwareLayers(1);
    test::ExpectError([&] { Writer.CreateHtmlTreeDoc(); },
                      "Cannot write file " + RealPathToStored(full) + ": No space left on device");
    EXPECT_EQ(Writer.State(), TTreePrintState::stReady);
}

} // namespace
} // namespace vo
