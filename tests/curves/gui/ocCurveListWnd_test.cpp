// The curve list window through its widgets (offscreen) on a curve service
// of the simulated drive: rows with images and hints, moving by drag and
// drop, copies between the lists, deleting, the warning button, and the
// questions of uploads and downloads.
#include "curves/gui/ocCurveListWnd.h"

#include "curves/Curve.h"
#include "curves/gui/Cspedit.h"
#include "curves/gui/ocCDtWnd.h"
#include "curves/gui/ocCurWnd.h"
#include "curves/gui/Wizard.h"
#include "devices/DevMan.h"
#include "devices/StatSrv.h"
#include "kernel/LanguageMan.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/TreeViewModel.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "platform/FileNames.h"
#include "scripting/ScrModel.h"
#include "scripting/ScrTaImp.h"
#include "tests/curves/CurveServiceFixture.h"
#include "tests/support/QtLoopFixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QPushButton>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace vo::test {
namespace {

class CurveListViewTest : public CurveServiceTestBase {
protected:
    void SetUp() override {
        CurveServiceTestBase::SetUp();
        if (HasFatalFailure())
            return;
        if (!LanguageManager().Find("CurveNew"))
            LanguageManager().InitWithFile(RealPathToStored(VO_DATA_DIR "/LanguageDef/LanguageDef.csv"));
        Factory = std::make_unique<TCurveListViewFactory>();
        Form = dynamic_cast<TCurveListViewForm*>(&Factory->CreateView());
    }
    void TearDown() override {
        if (Form)
            Form->SetService(nullptr);
        Factory.reset();
        CurveServiceTestBase::TearDown();
    }
    TCurveService& Show(TDevice& D) {
        TCurveService& S = Curves(D);
        Form->SetService(&S);
        return S;
    }
    // Whether the tool bar shows the download warning: a tool bar lays its
    // widgets out by their actions, whatever the widget itself was told.
    bool WarningShown() {
        auto* Bar = qobject_cast<QToolBar*>(Form->WarningBtn->parentWidget());
        for (QAction* A : Bar ? Bar->actions() : QList<QAction*>())
            if (Bar->widgetForAction(A) == Form->WarningBtn)
                return A->isVisible();
        ADD_FAILURE() << "the warning is not on a tool bar";
        return false;
    }
    bool Settled() {
        return Until([&] { return Form->Requests().Pending() == lrNone; });
    }
    std::vector<MyAnsiString> Names(QTreeWidget* L) {
        std::vector<MyAnsiString> N;
        for (int I = 0; I < L->topLevelItemCount(); ++I)
            N.push_back(L->topLevelItem(I)->text(0).toStdString());
        return N;
    }
    static int Image(QTreeWidget* L, int Row) { return L->topLevelItem(Row)->data(0, Qt::UserRole + 1).toInt(); }
    // Drags the rows selected in Source over row Row of Target (below the
    // last row when Row is -1) and, with Drop, lets them go there, as the
    // mouse does: the events reach the list's viewport. Whether the list
    // took them.
    bool DragRows(TCurveListWidget* Source, QTreeWidget* Target, int Row, bool Drop) {
        if (!Form->PanelWidget()->isVisible()) {
            QWidget* Top = Form->PanelWidget()->window();
            Form->PanelWidget()->show();
            Top->resize(900, 1600);
            Top->show();
            if (Top != Form->PanelWidget()) Form->PanelWidget()->setGeometry(Top->rect());
        }
        // Laid out as shown: the rows have their places.
        QCoreApplication::processEvents();
        std::unique_ptr<QMimeData> Data(Source->DragData());
        const int Last = Target->topLevelItemCount() - 1;
        if (Row >= 0 || Last >= 0)
            Target->scrollToItem(Target->topLevelItem(Row >= 0 ? Row : Last));
        QCoreApplication::processEvents();
        const QPoint At = Row >= 0 ? Target->visualItemRect(Target->topLevelItem(Row)).center()
            : Last >= 0            ? QPoint(20, Target->visualItemRect(Target->topLevelItem(Last)).bottom() + 8)
                                   : QPoint(20, 8);
        EXPECT_TRUE(Target->viewport()->rect().contains(At))
            << "the point lies in the list: " << At.x() << "," << At.y() << " in " << Target->viewport()->width() << "x"
            << Target->viewport()->height() << ", rows " << Target->topLevelItemCount();
        EXPECT_EQ(Target->itemAt(At) == nullptr, Row < 0)
            << Row << " at " << At.x() << "," << At.y() << " of " << Target->viewport()->width() << "x"
            << Target->viewport()->height() << " " << (Target == Form->HelpCurveView ? "edit" : "download");
        const Qt::DropActions Offered = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent Enter(At, Offered, Data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target->viewport(), &Enter);
        QDragMoveEvent Move(At, Offered, Data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target->viewport(), &Move);
        if (!Drop || !Move.isAccepted())
            return Move.isAccepted();
        QDropEvent D(At, Offered, Data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target->viewport(), &D);
        // Never a move: the dragged rows are the service's to remove.
        EXPECT_EQ(D.dropAction(), Qt::CopyAction);
        return D.isAccepted();
    }

    // The list's panel in a window of its own, shown and active.
    QWidget* ShowListWindow() {
        QWidget* Top = Form->PanelWidget()->window();
        Form->PanelWidget()->show();
        Top->setGeometry(150, 120, 900, 700);
        Top->show();
        if (Top != Form->PanelWidget())
            Form->PanelWidget()->setGeometry(Top->rect());
        EXPECT_TRUE(vo::test::WaitForWindowExposed(Top));
        Top->activateWindow();
        EXPECT_TRUE(vo::test::WaitForWindowActive(Top));
        return Top;
    }

    TScriptedPromptScope Prompt;
    std::unique_ptr<TCurveListViewFactory> Factory;
    TCurveListViewForm* Form = nullptr;
};

TEST_F(CurveListViewTest, RowsCarryTheDriveStateOnline) {
    TDevice& D = Online();
    TCurveService& S = Show(D);
    S.InsertEdit(MakeCurve(2, "Lift", 11, [](int I) { return I; }), 0);
    auto Flag = [&](const char* Name, bool Downloaded, bool Deleted, bool Changed) {
        auto C = MakeCurve(5, Name, 3, [](int) { return 0; });
        C->SetDownloaded(Downloaded);
        C->SetDeleteRequest(Deleted);
        C->SetChanged(Changed);
        S.InsertDownload(std::move(C), S.GetNumberOfDownloadCurves());
    };
    const int Before = S.GetNumberOfDownloadCurves();
    Flag("New", false, false, false);
    Flag("Deleted", true, true, false);
    Flag("Changed", true, false, true);
    Flag("Stored", true, false, false);
    // Pictures from the shared image list, a colour per number.
    TQtImageList Images;
    for (int I = 0; I < 130; ++I) {
        QPixmap P(16, 16);
        P.fill(QColor(I, 0, 0));
        Images.Add(QIcon(P));
    }
    Shell.imageList = &Images;
    Form->RebuildLists();
    Shell.imageList = nullptr;
    const auto Red = [](const QTreeWidgetItem* I) { return I->icon(0).pixmap(16, 16).toImage().pixelColor(4, 4).red(); };

    QTreeWidgetItem* E = Form->HelpCurveView->topLevelItem(0);
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->text(0), "Lift");
    EXPECT_EQ(E->text(1), "2");
    EXPECT_EQ(E->text(2).toStdString(), CurveManager()->GetCurveTypeCaption(1));
    EXPECT_EQ(E->text(3).toStdString(), CurveManager()->GetWizardCaption(257));
    const TDeviceUnit* XU = S.Units()->GetUnitWithUUID(2);
    ASSERT_NE(XU, nullptr);
    const TUnitSystem US = UnitManager().GetUnitSystem();
    EXPECT_EQ(E->text(4).toStdString(), XU->IntToValStr(US, 10000) + " " + XU->GetUnitCaption(US));
    EXPECT_EQ(E->text(5), "11");
    EXPECT_EQ(Image(Form->HelpCurveView, 0), EditCurveImage);
    EXPECT_EQ(Red(E), 27);
    // The drive's UUID 2 is a position; a time curve's length stays a time.
    EXPECT_EQ(XU->GetUnitCaption(usSI), "s");
    EXPECT_EQ(EditCurveRow(*S.GetHelpCurveAtIndex(0), usMetric).Length, "10 ms");

    const struct {
        int Image;
        const char* Key;
    } Want[] = {{129, "CurveNew"}, {128, "CurveDeleted"}, {127, "CurveDownloadedChanged"}, {126, "CurveDownloaded"}};
    for (int K = 0; K < 4; ++K) {
        SCOPED_TRACE(K);
        EXPECT_EQ(Image(Form->DownloadCurveView, Before + K), Want[K].Image);
        EXPECT_EQ(Red(Form->DownloadCurveView->topLevelItem(Before + K)), Want[K].Image);
        const QString Hint = Form->DownloadCurveView->topLevelItem(Before + K)->toolTip(0);
        EXPECT_FALSE(Hint.isEmpty());
        EXPECT_EQ(Hint.toStdString(), LangText(Want[K].Key));
    }
    // Offline rows carry neither image nor hint.
    const TCurveListRow Off = DownloadCurveRow(*S.GetDownloadCurveAtIndex(Before), false, US);
    EXPECT_EQ(Off.Image, -1);
    EXPECT_TRUE(Off.HintKey.empty());

    // "Edit Properties" is off for a curve marked for deletion.
    Form->DownloadCurveView->setFocus();
    Form->DownloadCurveView->clearSelection();
    Form->DownloadCurveView->topLevelItem(Before + 1)->setSelected(true);
    EXPECT_FALSE(Form->EditProperties->isEnabled());
    EXPECT_FALSE(Form->Delete->isEnabled());
    Form->DownloadCurveView->clearSelection();
    Form->DownloadCurveView->topLevelItem(Before + 3)->setSelected(true);
    EXPECT_TRUE(Form->EditProperties->isEnabled());
}

TEST_F(CurveListViewTest, DragMovesEditRowsAndCopiesKeepTheState) {
    TDevice& D = Online();
    TCurveService& S = Show(D);
    for (const char* N : {"A", "B", "C", "D"})
        S.InsertEdit(MakeCurve(1, N, 2, [](int) { return 0; }), S.GetNumberOfHelpCurves());
    Form->RebuildLists();
    Form->HelpCurveView->topLevelItem(0)->setSelected(true);
    Form->HelpCurveView->topLevelItem(3)->setSelected(true);
    // Within the edit list a drop needs a row under the cursor.
    EXPECT_FALSE(DragRows(Form->HelpCurveView, Form->HelpCurveView, -1, false));
    // A drag from another window's list is refused.
    {
        TCurveListViewFactory OtherFactory;
        auto* Other = dynamic_cast<TCurveListViewForm*>(&OtherFactory.CreateView());
        ASSERT_NE(Other, nullptr);
        Other->SetService(&S);
        Other->RebuildLists();
        Other->HelpCurveView->topLevelItem(1)->setSelected(true);
        EXPECT_FALSE(DragRows(Other->HelpCurveView, Form->HelpCurveView, 2, true));
        EXPECT_FALSE(DragRows(Other->HelpCurveView, Form->DownloadCurveView, -1, true));
        Other->SetService(nullptr);
    }
    ASSERT_TRUE(DragRows(Form->HelpCurveView, Form->HelpCurveView, 2, false));
    ASSERT_TRUE(DragRows(Form->HelpCurveView, Form->HelpCurveView, 2, true));
    // A second drop while the move waits is refused.
    EXPECT_FALSE(DragRows(Form->HelpCurveView, Form->HelpCurveView, 0, false));
    EXPECT_FALSE(Form->DropOn(Form->HelpCurveView, Form->HelpCurveView, 0));
    ASSERT_TRUE(Settled());
    std::vector<MyAnsiString> Order;
    for (int I = 0; I < S.GetNumberOfHelpCurves(); ++I)
        Order.push_back(S.GetHelpCurveAtIndex(I)->GetName());
    EXPECT_EQ(Order, (std::vector<MyAnsiString>{"B", "C", "A", "D"}));
    // The provider's update pass rebuilds the lists.
    EXPECT_TRUE(Until([&] { return Names(Form->HelpCurveView) == Order; }));

    // A downloaded curve dragged to the edit list and back is new to the drive.
    auto Stored = MakeCurve(9, "Stored", 3, [](int) { return 0; });
    Stored->SetDownloaded(true);
    S.InsertDownload(std::move(Stored), S.GetNumberOfDownloadCurves());
    Form->RebuildLists();
    const int Last = Form->DownloadCurveView->topLevelItemCount() - 1;
    // Nothing selected in the download list: nothing to take.
    EXPECT_FALSE(DragRows(Form->DownloadCurveView, Form->HelpCurveView, 0, false));
    Form->DownloadCurveView->topLevelItem(Last)->setSelected(true);
    ASSERT_TRUE(DragRows(Form->DownloadCurveView, Form->HelpCurveView, -1, true));
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(Until([&] { return Form->HelpCurveView->topLevelItemCount() == 5; }));
    ASSERT_EQ(Names(Form->HelpCurveView).back(), "Stored");
    EXPECT_FALSE(S.GetHelpCurveAtIndex(4)->GetDownloaded());
    EXPECT_EQ(Form->DownloadCurveView->topLevelItemCount(), Last + 1) << "the dragged row stays";
    Form->HelpCurveView->clearSelection();
    Form->HelpCurveView->topLevelItem(4)->setSelected(true);
    ASSERT_TRUE(DragRows(Form->HelpCurveView, Form->DownloadCurveView, 0, true));
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(Until([&] { return Form->DownloadCurveView->topLevelItemCount() == Last + 2; }));
    const int Copy = Form->DownloadCurveView->topLevelItemCount() - 1;
    EXPECT_EQ(Form->DownloadCurveView->topLevelItem(Copy)->text(0), "Stored");
    EXPECT_EQ(Image(Form->DownloadCurveView, Copy), CurveNewImage);
    EXPECT_EQ(S.GetNumberOfHelpCurves(), 5);
    // The download list takes nothing from itself.
    Form->DownloadCurveView->topLevelItem(0)->setSelected(true);
    EXPECT_FALSE(DragRows(Form->DownloadCurveView, Form->DownloadCurveView, 0, false));
    // Without the service's provider nothing is taken.
    Form->SetService(nullptr);
    EXPECT_FALSE(DragRows(Form->HelpCurveView, Form->DownloadCurveView, -1, false));
}

// The popup, the transfer buttons, the object inspector on show and hide,
// the project window's open and save commands.
TEST_F(CurveListViewTest, PopupButtonsInspectorAndWindowCommands) {
    TDevice& D = Online();
    TCurveService& S = Curves(D);
    std::vector<std::string> Menu;
    for (QAction* A : Form->PopupMenu->actions())
        Menu.push_back(A->isSeparator() ? "|" : A->text().toStdString());
    EXPECT_EQ(Menu, (std::vector<std::string>{"&New", "Delete", "UnDelete", "|", "Copy All to Download  Window", "Copy Selected to Download Window", "Copy Selected to Edit Window", "Copy All to Edit Window", "Edit Properties", "Edit Curve Values", "Show Curve ", "Show Object Inspector"}));
    ASSERT_NE(Form->PopupMenu->actions()[0]->menu(), nullptr);
    EXPECT_EQ(Form->PopupMenu->actions()[0]->menu()->actions().value(0), Form->CreateCurveAct);
    EXPECT_FALSE(Form->UndeleteAct->isVisible());
    EXPECT_EQ(Form->UploadBtn->text(), "Upload from Drive");
    EXPECT_EQ(Form->DownloadBtn->text(), "Download into Drive");
    EXPECT_FALSE(Form->UploadBtn->isEnabled());

    // Shown: the inspector (when open) shows the service; hidden: cleared.
    ShowPropertyInspector().Clear();
    Form->SetService(&S);
    Form->Execute(vaShow);
    EXPECT_TRUE(PropertyInspector()->IsAssignedTo(&S.PropList()));
    EXPECT_TRUE(Form->UploadBtn->isEnabled());
    int Uploads = 0;
    QObject::connect(Form->Upload, &QAction::triggered, [&] { ++Uploads; });
    while (S.GetNumberOfDownloadCurves() > 0)
        S.RemoveDownload(S.GetDownloadCurveAtIndex(0));
    QTest::mouseClick(Form->UploadBtn, Qt::LeftButton);
    EXPECT_EQ(Uploads, 1);
    EXPECT_TRUE(Until([&] { return S.GetReady(); }));
    Form->Execute(vaHide);
    EXPECT_EQ(PropertyInspector()->PropertyList(), nullptr);
    // The popup's inspector action shows it again.
    Form->SetService(&S);
    Form->Execute(vaShow);
    PropertyInspector()->Clear();
    PropertyInspector()->hide();
    Form->ObjectInspectorAct->trigger();
    EXPECT_TRUE(PropertyInspector()->isVisible());
    EXPECT_TRUE(PropertyInspector()->IsAssignedTo(&S.PropList()));

    for (int Tag : {11, 12, 15}) {
        TAppViewActionInfo A;
        A.Tag = Tag;
        bool Handled = false;
        Form->ActionUpdate(&A, Handled);
        EXPECT_EQ(Handled, Tag != 15) << Tag;
        EXPECT_EQ(A.Enabled, Tag != 15) << Tag;
        Handled = false;
        Form->ActionExecute(&A, Handled);
        EXPECT_EQ(Handled, Tag == 12) << Tag;
    }
    Form->Execute(vaHide);
    PropertyInspector()->hide();
}

TEST_F(CurveListViewTest, DeletingAskAndMarksDownloadedCurves) {
    TDevice& D = Online();
    TCurveService& S = Show(D);
    for (const char* N : {"A", "B"})
        S.InsertEdit(MakeCurve(1, N, 2, [](int) { return 0; }), S.GetNumberOfHelpCurves());
    auto Stored = MakeCurve(9, "Stored", 3, [](int) { return 0; });
    Stored->SetDownloaded(true);
    TCurve* P = Stored.get();
    S.InsertDownload(std::move(Stored), S.GetNumberOfDownloadCurves());
    Form->RebuildLists();

    Form->HelpCurveView->setFocus();
    Form->HelpCurveView->selectAll();
    Prompt.Answer(mrNo);
    Form->Delete->trigger();
    ASSERT_EQ(Prompt.Texts().back(), "Delete the selected curves?");
    ASSERT_TRUE(Settled());
    EXPECT_EQ(S.GetNumberOfHelpCurves(), 2);

    Form->DownloadCurveView->setFocus();
    const int Row = Form->DownloadCurveView->topLevelItemCount() - 1;
    Form->DownloadCurveView->topLevelItem(Row)->setSelected(true);
    Prompt.Answer(mrYes);
    Form->Delete->trigger();
    EXPECT_EQ(Prompt.Texts().back(), "Delete the selected curve?");
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(Until([&] { return Form->DownloadCurveView->topLevelItemCount() == Row + 1; }));
    EXPECT_TRUE(P->DeleteRequest());
    Form->RebuildLists();
    EXPECT_EQ(Image(Form->DownloadCurveView, Row), CurveDeletedImage);
    EXPECT_EQ(Form->DownloadCurveView->topLevelItem(Row)->toolTip(0).toStdString(), LangText("CurveDeleted"));
}

TEST_F(CurveListViewTest, TransfersAskBeforeTheyReplaceCurves) {
    TDevice& D = Online();
    TCurveService& S = Show(D);
    while (S.GetNumberOfDownloadCurves() > 0)
        S.RemoveDownload(S.GetDownloadCurveAtIndex(0)), (void)0;
    Form->RebuildLists();
    ASSERT_TRUE(Form->Upload->isEnabled());
    // An empty list has nothing to download: no warning.
    EXPECT_FALSE(WarningShown());

    // An empty download list: the upload asks nothing.
    const std::size_t Asked = Prompt.Texts().size();
    Form->Upload->trigger();
    EXPECT_EQ(Prompt.Texts().size(), Asked);
    ASSERT_TRUE(Until([&] { return S.GetReady(); }));

    S.InsertDownload(MakeCurve(3, "New", 3, [](int) { return 0; }), 0);
    Form->RebuildLists();
    EXPECT_TRUE(WarningShown());
    EXPECT_EQ(Form->WarningBtn->text().toStdString(), LangText("CurvesChanged"));
    Prompt.Answer(mrCancel);
    Form->Upload->trigger();
    // The quoted question, after the drive it acts on; Return takes Cancel.
    EXPECT_EQ(Prompt.Texts().back(), UploadQuestionFor(DriveNameAndPlace(D)));
    EXPECT_NE(Prompt.Texts().back().find(" on COM7:\r" + MyAnsiString(UploadQuestion)), MyAnsiString::npos)
        << Prompt.Texts().back();
    EXPECT_TRUE(Prompt.Requests().back().CautiousDefault);
    EXPECT_TRUE(S.GetReady());
    EXPECT_EQ(S.GetNumberOfDownloadCurves(), 1);

    for (bool Running : {true, false}) {
        Form->FirmwareRunning = [Running] { return Running; };
        Prompt.Answer(mrCancel);
        Form->Download->trigger();
        // It names the drive it acts on (two may carry one name), and
        // Return takes Cancel.
        EXPECT_EQ(Prompt.Texts().back(), DownloadQuestion(Running, DriveNameAndPlace(D)));
        // The confirmation whole, on the lines after the one that names
        // the drive.
        EXPECT_EQ(Prompt.Texts().back(),
                  "Download of the curves into " + DriveNameAndPlace(D) + ":\r" +
                      (Running ? "The download process will stop the firmware and delete all the curves actually "
                                 "saved into the drive!\rDo you want to continue anyway?"
                               : "The download process will delete all the curves actually saved into the drive!\r"
                                 "Do you want to continue anyway?"));
        EXPECT_NE(Prompt.Texts().back().find(" on COM7:\r"), MyAnsiString::npos) << Prompt.Texts().back();
        EXPECT_TRUE(Prompt.Requests().back().CautiousDefault);
        EXPECT_TRUE(S.GetReady());
    }
    // Downloaded into the running drive: as the question said, the
    // firmware is stopped (21h) before its curve memory is written; the
    // warning goes.
    auto* Status = D.FindService<TStatusService>("StatusService");
    Runner->WithDrive([](SimDrive& Drive) {
        Drive.SetRunning(true);
        return 0;
    });
    ASSERT_TRUE(Until([&] { return Status->GetRunning(); }));
    Form->FirmwareRunning = [Status] { return Status->GetRunning(); };
    const std::size_t From = FramesIn().size();
    Prompt.Answer(mrYes);
    Form->Download->trigger();
    EXPECT_EQ(Prompt.Texts().back(), DownloadQuestion(true, DriveNameAndPlace(D)));
    ASSERT_TRUE(Until([&] { return S.GetReady() && S.GetDownloadDone(); }));
    const auto Frames = FramesIn();
    auto First = [&](const std::string& Prefix) {
        for (std::size_t I = From; I < Frames.size(); ++I)
            if (Frames[I].rfind(Prefix, 0) == 0) return I;
        return Frames.size();
    };
    EXPECT_LT(First("21"), First("31 "));
    EXPECT_LT(First("31 "), Frames.size());
    EXPECT_FALSE(Status->GetRunning());
    Form->UpdateActions();
    EXPECT_FALSE(WarningShown());
}

// The drive is logged out while a transfer's or a delete's question is open
// (a script does it, inside the question's loop): Yes then reaches no freed
// service, nothing more is sent, and the user learns why.
TEST_F(CurveListViewTest, ADriveLoggedOutWhileATransferIsAskedIsLeftAlone) {
    struct TLogoutOnAsk : TUserPrompt {
        std::function<void()> Do;
        std::vector<MyAnsiString> Told;
        TModalResult Prompt(const TPromptRequest&) override {
            Do();
            return mrYes;
        }
        void Notify(const TPromptRequest& R) override { Told.push_back(R.Text); }
    };
    for (const char* work : {"downloaded", "uploaded", "deleted"}) {
        SCOPED_TRACE(work);
        TDevice& D = Online();
        const MyAnsiString shown = DriveNameAndPlace(D);
        TCurveService& S = Show(D);
        S.InsertDownload(MakeCurve(3, "New", 3, [](int) { return 0; }), 0);
        S.InsertEdit(MakeCurve(1, "A", 2, [](int) { return 0; }), 0);
        Form->RebuildLists();
        std::size_t sent = 0;
        int asked = 0;
        TLogoutOnAsk ask;
        ask.Do = [&] {
            ++asked;
            ASSERT_TRUE(Stop(D));
            Manager->DestroyDevice(D);
            sent = FramesIn().size();
        };
        QAction* act = Form->Download;
        if (std::string(work) == "uploaded") {
            act = Form->Upload;
        } else if (std::string(work) == "deleted") {
            act = Form->Delete;
            Form->HelpCurveView->setFocus();
            Form->HelpCurveView->selectAll();
            Form->UpdateActions();
        }
        ASSERT_TRUE(act->isEnabled());
        {
            const TUserPromptScope scope(ask);
            act->trigger();
        }
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(ask.Told, std::vector<MyAnsiString>{"The curves of " + shown + " were not " + work + ": the drive was logged out while the dialog was open."});
        Settle(std::chrono::milliseconds(50));
        EXPECT_EQ(FramesIn().size(), sent);
        Form->SetService(nullptr);
    }
}

TEST_F(CurveListViewTest, TheGraphWindowShowsTheSelectedCurve) {
    TDevice& D = Online();
    TCurveService& S = Show(D);
    S.InsertEdit(MakeCurve(1, "A", 5, [](int I) { return I * 100; }), 0);
    S.InsertEdit(MakeCurve(2, "B", 5, [](int I) { return -I; }), 1);
    Form->RebuildLists();
    TCurveViewFactory GraphFactory;
    auto* G = dynamic_cast<TCurveViewForm*>(&GraphFactory.CreateView());
    ASSERT_NE(G, nullptr);
    Form->SetGraphView(G);

    Form->HelpCurveView->setFocus();
    Form->HelpCurveView->topLevelItem(0)->setSelected(true);
    Form->Select->trigger();
    EXPECT_EQ(G->GetCurve(), S.GetHelpCurveAtIndex(0));
    EXPECT_TRUE(G->Form()->isVisible());
    EXPECT_TRUE(G->FitView->isEnabled());
    // While the graph shows, it follows the selection.
    Form->HelpCurveView->clearSelection();
    EXPECT_EQ(G->GetCurve(), nullptr);
    Form->HelpCurveView->topLevelItem(1)->setSelected(true);
    EXPECT_EQ(G->GetCurve(), S.GetHelpCurveAtIndex(1));
    // A deleted curve leaves the graph.
    Prompt.Answer(mrYes);
    Form->Delete->trigger();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(G->GetCurve(), nullptr);
    EXPECT_EQ(S.GetNumberOfHelpCurves(), 1);
    Form->SetGraphView(nullptr);
}

// A double click on a row opens the graph window at a size the chart can be
// read at: the chart fills the window, has divisions in both directions and
// paints the curve (red) across the plot; enlarging it enlarges the chart.
TEST_F(CurveListViewTest, DoubleClickOpensAUsableGraphWindow) {
    TDevice& D = Online();
    TCurveService& S = Show(D);
    S.InsertEdit(MakeCurve(1, "Lift", 11, [](int I) { return I * 100; }), 0);
    Form->RebuildLists();
    TCurveViewFactory GraphFactory;
    auto* G = dynamic_cast<TCurveViewForm*>(&GraphFactory.CreateView());
    ASSERT_NE(G, nullptr);
    Form->SetGraphView(G);

    QTreeWidgetItem* Row = Form->HelpCurveView->topLevelItem(0);
    emit Form->HelpCurveView->itemDoubleClicked(Row, 0);
    QWidget* W = G->Form();
    ASSERT_TRUE(W->isVisible());
    EXPECT_TRUE(W->windowTitle().contains("Lift"));
    EXPECT_GE(W->width(), 600);
    EXPECT_GE(W->height(), 400);
    QApplication::processEvents();
    TGraphControl* C = G->GraphControl;
    EXPECT_GE(C->width(), W->width() - 20);
    EXPECT_GE(C->height(), W->height() - 80);
    EXPECT_GE(C->GetDivCountX(), 5);
    EXPECT_GE(C->GetDivCountY(), 5);

    const QImage Shot = C->Diagram->grab().toImage();
    int Red = 0;
    for (int Y = 0; Y < Shot.height(); ++Y)
        for (int X = 0; X < Shot.width(); ++X)
            if (Shot.pixelColor(X, Y) == QColor(255, 0, 0))
                ++Red;
    EXPECT_GT(Red, Shot.width() / 2) << "the curve is not drawn";

    W->resize(W->width() + 200, W->height() + 100);
    QApplication::processEvents();
    EXPECT_GE(C->width(), W->width() - 20);
    Form->SetGraphView(nullptr);
}

// The graph opens in front of the list's window, over it (the screen's
// top-left corner lay behind a maximised project window), and keeps that.
TEST_F(CurveListViewTest, TheGraphWindowOpensOverTheListsWindow) {
    TDevice& D = Online();
    TCurveService& S = Show(D);
    S.InsertEdit(MakeCurve(1, "Lift", 11, [](int I) { return I * 100; }), 0);
    Form->RebuildLists();
    QWidget* Top = ShowListWindow();
    TCurveViewFactory GraphFactory;
    auto* G = dynamic_cast<TCurveViewForm*>(&GraphFactory.CreateView());
    ASSERT_NE(G, nullptr);
    Form->SetGraphView(G);
    emit Form->HelpCurveView->itemDoubleClicked(Form->HelpCurveView->topLevelItem(0), 0);
    QWidget* W = G->Form();
    ASSERT_TRUE(vo::test::WaitForWindowExposed(W));
    ASSERT_NE(W->windowHandle(), nullptr);
    EXPECT_EQ(W->windowHandle()->transientParent(), Top->windowHandle());
    EXPECT_LE((W->geometry().center() - Top->geometry().center()).manhattanLength(), 4)
        << W->x() << "," << W->y() << " over " << Top->x() << "," << Top->y();
    EXPECT_TRUE(vo::test::WaitForWindowActive(W));
    // Hidden, moved by the user and opened again: where the user put it.
    W->hide();
    W->move(Top->x() + 30, Top->y() + 40);
    emit Form->HelpCurveView->itemDoubleClicked(Form->HelpCurveView->topLevelItem(0), 0);
    EXPECT_TRUE(W->isVisible());
    EXPECT_EQ(W->pos(), QPoint(Top->x() + 30, Top->y() + 40));
    W->hide();
    Form->SetGraphView(nullptr);
}

// The actions work on the list with the focus and say so at once: a click
// into the empty download list turns "Edit Curve Values" off (it looked on
// and did nothing).
TEST_F(CurveListViewTest, ActionsFollowTheFocusedList) {
    TDevice& D = Online();
    TCurveService& S = Show(D);
    S.InsertEdit(MakeCurve(1, "Lift", 3, [](int I) { return I; }), 0);
    Form->RebuildLists();
    ShowListWindow();
    Form->HelpCurveView->setFocus();
    Form->HelpCurveView->topLevelItem(0)->setSelected(true);
    ASSERT_TRUE(Until([&] { return Form->EditCurveValues->isEnabled(); }));
    QTest::mouseClick(Form->DownloadCurveView->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_TRUE(Until([&] { return !Form->EditCurveValues->isEnabled(); }));
    QTest::mouseClick(Form->HelpCurveView->viewport(), Qt::LeftButton, {},
                      Form->HelpCurveView->visualItemRect(Form->HelpCurveView->topLevelItem(0)).center());
    EXPECT_TRUE(Until([&] { return Form->EditCurveValues->isEnabled(); }));
}

// While a curve's values window is open it takes every click: the list's
// actions are off and say why, and come back when it closes. The values
// window opens over the window it was asked from.
TEST_F(CurveListViewTest, AnOpenValuesWindowTurnsTheListsActionsOffAndSaysWhy) {
    TDevice& D = Online();
    TCurveService& S = Show(D);
    S.InsertEdit(MakeCurve(1, "Lift", 3, [](int I) { return I; }), 0);
    Form->RebuildLists();
    QWidget* Top = ShowListWindow();
    Form->HelpCurveView->setFocus();
    Form->HelpCurveView->topLevelItem(0)->setSelected(true);
    Form->UpdateActions();
    ASSERT_TRUE(Form->Upload->isEnabled());
    ASSERT_TRUE(Form->MoveAllDown->isEnabled());
    ASSERT_TRUE(Form->EditCurveValues->isEnabled());
    InstallCurveDataViewFactory(*CurveManager());
    const QString Why = "Close the values window of curve \"Lift\" first";
    bool Seen = false;
    QTimer::singleShot(0, Form->PanelWidget(), [&] {
        auto* V = dynamic_cast<TCurveDataViewForm*>(QApplication::activeModalWidget());
        ASSERT_NE(V, nullptr) << "the values window is not open";
        Seen = true;
        for (QAction* A : {Form->Upload, Form->Download, Form->MoveAllDown, Form->MoveSelDown, Form->Delete,
                           Form->CreateCurveAct, Form->EditCurveValues}) {
            EXPECT_FALSE(A->isEnabled()) << A->text().toStdString();
            EXPECT_TRUE(A->toolTip().contains(Why)) << A->toolTip().toStdString();
        }
        EXPECT_FALSE(Form->UploadBtn->isEnabled());
        EXPECT_TRUE(Form->UploadBtn->toolTip().contains(Why)) << Form->UploadBtn->toolTip().toStdString();
        ASSERT_NE(V->windowHandle(), nullptr);
        EXPECT_EQ(V->windowHandle()->transientParent(), Top->windowHandle());
        EXPECT_TRUE(Top->geometry().contains(V->geometry().center()));
        V->reject();
    });
    Form->EditCurveValues->trigger();
    EXPECT_TRUE(Seen);
    for (QAction* A : {Form->Upload, Form->MoveAllDown, Form->EditCurveValues}) {
        EXPECT_TRUE(A->isEnabled()) << A->text().toStdString();
        EXPECT_FALSE(A->toolTip().contains("Close")) << A->toolTip().toStdString();
    }
    EXPECT_TRUE(Form->UploadBtn->isEnabled());
    CurveManager()->SetCurveDataViewFactory(nullptr);
}

// The drive is logged out while the curve's graph window and its values
// window are open (a script does it, inside the values window's loop): both
// close and say so, naming the curve and the drive. An edit of a value and
// Fit View after that change nothing, send nothing and read nothing of the
// freed curve.
TEST_F(CurveListViewTest, ADriveLoggedOutClosesTheGraphAndValuesWindows) {
    TDevice& D = Online();
    const MyAnsiString Name = DriveNameAndPlace(D);
    TCurveService& S = Show(D);
    S.InsertEdit(MakeCurve(1, "Lift", 5, [](int I) { return I * 100; }), 0);
    TCurve* C = S.GetHelpCurveAtIndex(0);
    C->SetWizardType(C->GetManualWizardType());
    Form->RebuildLists();
    ShowListWindow();
    TCurveViewFactory GraphFactory;
    auto* G = dynamic_cast<TCurveViewForm*>(&GraphFactory.CreateView());
    ASSERT_NE(G, nullptr);
    Form->SetGraphView(G);
    emit Form->HelpCurveView->itemDoubleClicked(Form->HelpCurveView->topLevelItem(0), 0);
    ASSERT_TRUE(G->Form()->isVisible());
    Form->HelpCurveView->setFocus();
    Form->HelpCurveView->topLevelItem(0)->setSelected(true);
    Form->UpdateActions();
    ASSERT_TRUE(Form->EditCurveValues->isEnabled());
    InstallCurveDataViewFactory(*CurveManager());
    Prompt.Clear();
    std::size_t Sent = 0;
    bool Opened = false, Closed = false;
    QTimer::singleShot(0, Form->PanelWidget(), [&] {
        QPointer<TCurveDataViewForm> V = dynamic_cast<TCurveDataViewForm*>(QApplication::activeModalWidget());
        ASSERT_FALSE(V.isNull()) << "the values window is not open";
        Opened = true;
        ASSERT_TRUE(Stop(D));
        Manager->DestroyDevice(D);
        Sent = FramesIn().size();
        Closed = V.isNull() || !V->isVisible();
        // The user's edit, had the window stayed: taken by nothing.
        if (V && V->CurveDataSgr->rowCount() > 0)
            for (int Col = 0; Col < V->CurveDataSgr->columnCount(); ++Col)
                if (QTableWidgetItem* I = V->CurveDataSgr->item(0, Col); I && (I->flags() & Qt::ItemIsEditable))
                    I->setText("7");
        if (V && V->isVisible())
            V->reject();
    });
    Form->EditCurveValues->trigger();
    ASSERT_TRUE(Opened);
    EXPECT_TRUE(Closed) << "the values window stayed open after its drive went";
    EXPECT_FALSE(G->Form()->isVisible()) << "the graph window stayed open after its drive went";
    EXPECT_EQ(G->GetCurve(), nullptr);
    EXPECT_FALSE(G->FitView->isEnabled());
    G->FitViewExecute();
    Settle(std::chrono::milliseconds(50));
    EXPECT_EQ(FramesIn().size(), Sent);
    // One box for the one logout, a line for each window it closed.
    EXPECT_EQ(Prompt.Texts(),
              (std::vector<MyAnsiString>{
                  "The graph window of the curve \"Lift\" of " + Name +
                  " closes: the drive was logged out while it was open.\r"
                  "The values window of the curve \"Lift\" of " +
                  Name + " closes: the drive was logged out while it was open."}));
    CurveManager()->SetCurveDataViewFactory(nullptr);
    Form->SetGraphView(nullptr);
    Form->SetService(nullptr);
}

// The graph in its own window follows the curve: a value changed in the
// values window is drawn at once, without "Fit View". The window is titled
// with the curve's name once, and offers no back or edit button.
TEST_F(CurveListViewTest, TheGraphWindowRedrawsWhenTheValuesChange) {
    TDevice& D = Online();
    TCurveService& S = Show(D);
    S.InsertEdit(MakeCurve(1, "Curve B", 5, [](int I) { return I * 100; }), 0);
    TCurve* C = S.GetHelpCurveAtIndex(0);
    C->SetWizardType(C->GetManualWizardType());
    Form->RebuildLists();
    TCurveViewFactory GraphFactory;
    auto* G = dynamic_cast<TCurveViewForm*>(&GraphFactory.CreateView());
    ASSERT_NE(G, nullptr);
    Form->SetGraphView(G);
    emit Form->HelpCurveView->itemDoubleClicked(Form->HelpCurveView->topLevelItem(0), 0);
    ASSERT_TRUE(G->Form()->isVisible());
    EXPECT_EQ(G->Form()->windowTitle(), "Curve B");
    EXPECT_EQ(CurveWindowTitle("Lift"), "Curve Lift");
    for (QAction* A : {G->BackToListView, G->EditCurveValues}) {
        EXPECT_FALSE(A->isVisible()) << A->text().toStdString();
        QWidget* B = G->StandardTlb->widgetForAction(A);
        EXPECT_TRUE(!B || !B->isVisible()) << A->text().toStdString();
    }
    EXPECT_TRUE(G->StandardTlb->widgetForAction(G->FitView)->isVisible());
    const double Before = G->GraphControl->Y1.DivVal;

    TCurveDataViewForm F;
    F.SetEditCurve(C);
    F.show();
    ASSERT_TRUE(vo::test::WaitForWindowExposed(&F));
    const double Top = C->GetDataSI(4);
    // "9" in front of the shown value: a larger one in any unit system
    F.CurveDataSgr->item(4, 1)->setText("9" + F.CurveDataSgr->item(4, 1)->text());
    ASSERT_TRUE(Until([&] { return F.Model().Pending() == TActionRequest::arNone && C->GetDataSI(4) != Top; }));
    // The graph fitted itself to the new values; its source plots them.
    ASSERT_TRUE(Until([&] { return G->GraphControl->Y1.DivVal != Before; })) << Before;
    EXPECT_GT(G->GraphControl->Y1.DivVal, Before);
    Form->SetGraphView(nullptr);
}

// The graph in its own window and the values window of a curve whose
// drive is logged out (by a script, while both are open): the graph window
// closes and says so; it draws nothing of the freed curve, whatever the user
// presses. The values window closes too and takes no edit.
TEST_F(CurveListViewTest, TheCurvesWindowsCloseWhenTheirDriveIsLoggedOut) {
    TDevice& D = Online();
    TCurveService& S = Show(D);
    S.InsertEdit(MakeCurve(1, "Lift", 11, [](int I) { return I * 100; }), 0);
    TCurve* C = S.GetHelpCurveAtIndex(0);
    C->SetWizardType(C->GetManualWizardType());
    Form->RebuildLists();
    TCurveViewFactory GraphFactory;
    auto* G = dynamic_cast<TCurveViewForm*>(&GraphFactory.CreateView());
    ASSERT_NE(G, nullptr);
    Form->SetGraphView(G);
    emit Form->HelpCurveView->itemDoubleClicked(Form->HelpCurveView->topLevelItem(0), 0);
    ASSERT_TRUE(vo::test::WaitForWindowExposed(G->Form()));
    TCurveDataViewForm F;
    F.SetEditCurve(C);
    F.show();
    ASSERT_TRUE(vo::test::WaitForWindowExposed(&F));
    Prompt.Clear();
    ASSERT_TRUE(Stop(D));
    Manager->DestroyDevice(D);
    const std::size_t Sent = FramesIn().size();
    // The user goes on in both windows.
    G->FitView->trigger();
    (void)G->GraphControl->Diagram->grab();
    if (F.isVisible())
        F.CurveDataSgr->item(1, 1)->setText("5");
    Settle(std::chrono::milliseconds(50));
    EXPECT_FALSE(G->Form()->isVisible());
    EXPECT_EQ(G->GetCurve(), nullptr);
    EXPECT_FALSE(F.isVisible());
    EXPECT_EQ(FramesIn().size(), Sent);
    // One box for the one logout, a line for each of the two windows.
    const std::vector<MyAnsiString> Told = Prompt.Texts();
    ASSERT_EQ(Told.size(), 1u);
    EXPECT_NE(Told[0].find("The graph window"), MyAnsiString::npos) << Told[0];
    EXPECT_NE(Told[0].find("\rThe values window"), MyAnsiString::npos) << Told[0];
    EXPECT_EQ(std::count(Told[0].begin(), Told[0].end(), '\r'), 1) << Told[0];
    Form->SetGraphView(nullptr);
    Form->SetService(nullptr);
}

TEST_F(CurveListViewTest, TheValuesWindowChangesCurvesInTheServicesTurn) {
    TDevice& D = Online();
    TCurveService& S = Show(D);
    S.InsertEdit(MakeCurve(1, "A", 3, [](int I) { return I; }), 0);
    TCurve* C = S.GetHelpCurveAtIndex(0);
    C->SetWizardType(C->GetManualWizardType());
    const int Clients = S.Provider().GetClientCount();
    TCurveDataViewForm F;
    F.SetEditCurve(C);
    EXPECT_EQ(S.Provider().GetClientCount(), Clients + 1);
    F.RunCountDialog = [](TBtnRightDlg&) { return true; };
    F.AddPointsAct->trigger();
    ASSERT_TRUE(Until([&] { return F.Model().Pending() == TActionRequest::arNone; }));
    EXPECT_EQ(C->GetNoOfSetPoints(), 4);
    // The service's update pass reaches the list.
    EXPECT_TRUE(Until([&] {
        const QTreeWidgetItem* I = Form->HelpCurveView->topLevelItem(0);
        return I && I->text(5) == "4";
    }));
}

// A debugger window that keeps the model it is given.
class TRecordingDebuggerView : public TScriptDebuggerView {
public:
    ~TRecordingDebuggerView() override {
        if (OnViewGone)
            OnViewGone();
    }
    void SetModel(TScrModel* M) override { Model = M; }
    void ScrModelChange(TScrModel&) override {}
    TScrModel* Model = nullptr;
};

// Ctrl held while a transfer starts runs its script in the debugger.
TEST_F(CurveListViewTest, CtrlHeldRunsTheTransferInTheDebugger) {
    TDevice& D = Online();
    TCurveService& S = Show(D);
    while (S.GetNumberOfDownloadCurves() > 0)
        S.RemoveDownload(S.GetDownloadCurveAtIndex(0));
    Form->RebuildLists();
    std::vector<std::unique_ptr<TRecordingDebuggerView>> Views;
    SetScriptDebuggerViewFactory([&] {
        Views.push_back(std::make_unique<TRecordingDebuggerView>());
        return Views.back().get();
    });
    QTest::keyPress(Form->HelpCurveView, Qt::Key_Control, Qt::ControlModifier);
    Form->Upload->trigger();
    QTest::keyRelease(Form->HelpCurveView, Qt::Key_Control, Qt::NoModifier);
    ASSERT_TRUE(Until([&] { return !Views.empty() && Views.back()->Model; }));
    EXPECT_FALSE(S.GetReady());
    auto* Task = dynamic_cast<TScriptTask*>(Views.back()->Model->ScrTask());
    ASSERT_NE(Task, nullptr);
    EXPECT_TRUE(Task->GetDebug());
    // The run waits for the debugger's commands; ending it ends the upload.
    Task->Abort();
    ASSERT_TRUE(Until([&] { return S.GetReady(); }));

    // Without Ctrl: no debugger.
    Form->Upload->trigger();
    ASSERT_TRUE(Until([&] { return S.GetReady(); }));
    EXPECT_EQ(Views.size(), 1u);
    SetScriptDebuggerViewFactory(nullptr);
}

// The creation dialog opens in the curve service's turn, from a task step:
// as in the program, the main scheduler runs on the window's event loop, and
// while the dialog is open (a new curve, a curve's properties, a join) the
// drive's status goes on being polled.
class CurveDialogPollTest : public TOnQtLoop<CurveListViewTest> {
protected:
    TScopedTimeOverride Poll{StatusServicePollInterval, 50};
};

TEST_F(CurveDialogPollTest, TheDriveIsPolledWhileTheCreationDialogIsOpen) {
    TWizardForm Wizard;
    struct TScope {
        TCurveCreationDialog* Prev;
        ~TScope() { SetCurveCreationDialog(Prev); }
    } Scope{SetCurveCreationDialog(&Wizard)};
    TDevice& D = Online();
    TCurveService& S = Show(D);
    for (const char* N : {"A", "B"})
        S.InsertEdit(MakeCurve(1, N, 2, [](int) { return 0; }), S.GetNumberOfHelpCurves());
    Form->RebuildLists();
    ASSERT_TRUE(Until([&] { return Form->CreateCurveAct->isEnabled(); }));

    const auto Polls = [&] { return CountFrames("03 00"); };
    struct Case {
        const char* What;
        std::function<void()> Open;
    };
    const Case Cases[] = {
        {"new curve", [&] { Form->CreateCurveAct->trigger(); }},
        {"properties",
         [&] {
             Form->HelpCurveView->setFocus();
             Form->HelpCurveView->clearSelection();
             Form->HelpCurveView->topLevelItem(0)->setSelected(true);
             Form->EditProperties->trigger();
         }},
        {"join",
         [&] {
             Form->HelpCurveView->selectAll();
             Form->JoinCurves->trigger();
         }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        ASSERT_TRUE(Settled());
        std::optional<size_t> AtOpen;
        size_t WhileOpen = 0;
        QElapsedTimer Open;
        QTimer User; // the user reads the dialog for a while, then cancels it
        User.setInterval(5);
        QObject::connect(&User, &QTimer::timeout, [&] {
            if (!Wizard.isVisible())
                return;
            if (!AtOpen) {
                AtOpen = Polls();
                Open.start();
            }
            WhileOpen = Polls() - *AtOpen;
            // (A dialog no poll reaches is given up only at the hang limit.)
            if (WhileOpen >= 3 || Open.elapsed() > vo::test::HangLimitMs)
                QTest::mouseClick(Wizard.CancelBtn, Qt::LeftButton);
        });
        User.start();
        C.Open();
        EXPECT_TRUE(Until([&] { return AtOpen && !Wizard.isVisible() && Form->Requests().Pending() == lrNone; }));
        User.stop();
        EXPECT_GE(WhileOpen, 3u) << "the drive was not polled while the dialog was open";
    }
    EXPECT_EQ(S.GetNumberOfHelpCurves(), 2);
}


// The drive is logged out while the creation dialog is open (a script does
// it, in a task that runs inside the dialog's loop); then the user presses
// Next until the dialog closes. The flow's checks reached into the freed
// service (its curves, units and curve information): the dialog closes,
// says so, and no curve is made nor anything sent.
TEST_F(CurveDialogPollTest, ADriveLoggedOutWhileTheCreationDialogIsOpenClosesIt) {
    TWizardForm Wizard;
    struct TScope {
        TCurveCreationDialog* Prev;
        ~TScope() { SetCurveCreationDialog(Prev); }
    } Scope{SetCurveCreationDialog(&Wizard)};
    struct Case {
        const char* What;
        const char* Told; // before and after the drive's name
        const char* After;
    };
    const Case Cases[] = {
        {"new curve", "No curve was created in ", ""},
        {"properties", "The properties of the curve \"A\" of ", " were not changed"},
        {"join", "The curves of ", " were not joined"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        Prompt.Clear();
        TDevice& D = Online();
        const MyAnsiString DriveName = DriveNameAndPlace(D);
        TCurveService& S = Show(D);
        // B starts where A ends: the join asks nothing before its dialog.
        S.InsertEdit(MakeCurve(1, "A", 3, [](int I) { return I; }), 0);
        S.InsertEdit(MakeCurve(2, "B", 3, [](int I) { return 2 + I; }), 1);
        Form->RebuildLists();
        ASSERT_TRUE(Until([&] { return Form->CreateCurveAct->isEnabled(); }));
        std::optional<std::size_t> Sent; // frames the drive had when it was gone
        int Presses = 0;
        QTimer User; // the user takes a while; meanwhile the drive goes
        User.setInterval(5);
        QObject::connect(&User, &QTimer::timeout, [&] {
            if (!Wizard.isVisible())
                return;
            if (!Sent) {
                Sent.emplace(0);
                ASSERT_TRUE(Stop(D));
                Manager->DestroyDevice(D);
                Sent = FramesIn().size();
                return;
            }
            if (Presses++ < 5)
                QTest::mouseClick(Wizard.NextBtn, Qt::LeftButton);
            else
                QTest::mouseClick(Wizard.CancelBtn, Qt::LeftButton);
        });
        User.start();
        if (std::string(C.What) == "new curve") {
            Form->CreateCurveAct->trigger();
        } else if (std::string(C.What) == "properties") {
            Form->HelpCurveView->setFocus();
            Form->HelpCurveView->clearSelection();
            Form->HelpCurveView->topLevelItem(0)->setSelected(true);
            Form->UpdateActions();
            Form->EditProperties->trigger();
        } else {
            Form->HelpCurveView->selectAll();
            Form->UpdateActions();
            Form->JoinCurves->trigger();
        }
        EXPECT_TRUE(Until([&] { return Sent && *Sent > 0 && !Wizard.isVisible(); }));
        User.stop();
        Settle(std::chrono::milliseconds(50));
        EXPECT_LE(Presses, 1) << "the dialog stayed open after its drive went";
        ASSERT_TRUE(Sent);
        EXPECT_EQ(FramesIn().size(), *Sent);
        EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{C.Told + DriveName + C.After + ": the drive was logged out while the dialog was open."});
        Form->SetService(nullptr);
    }
}

} // namespace
} // namespace vo::test
