// The curve graph window through its widgets (offscreen): fitting the axes
// to a curve in the current unit system, the captions, panning before the
// first point, and the values window opened through the curve manager.
#include "curves/gui/ocCurWnd.h"

#include "curves/CurInit.h"
#include "curves/CurWizar.h"
#include "curves/Curve.h"
#include "curves/ocCCrMan.h"
#include "kernel/AxisScale.h"
#include "kernel/ModTree.h"
#include "kernel/TreeView.h"
#include "kernel/gui/QtViews.h"
#include "tests/curves/CurveTestUtil.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace vo {
namespace {

class CurveViewFormTest : public test::MainSchedulerFixture {
protected:
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        Models = std::make_unique<TModelManager>();
        InitCurveManager();
        View = dynamic_cast<TCurveViewForm*>(&Factory.CreateView());
        ASSERT_NE(View, nullptr);
        View->Form()->resize(640, 420);
        View->Form()->show();
        ASSERT_TRUE(vo::test::WaitForWindowExposed(View->Form()));
        // As docked into the project window: the panel fills its place.
        View->PanelWidget()->setGeometry(0, 0, 640, 420);
        View->PanelWidget()->show();
        QCoreApplication::processEvents();
        ASSERT_GE(View->GraphControl->GetDivCountX(), 8);
    }
    void TearDown() override {
        View = nullptr;
        PurgeAutoReleasePool();
        Models.reset();
        MainSchedulerFixture::TearDown();
    }
    // A position-over-time curve of Values.size() points over Length s.
    std::unique_ptr<TCurve> NewCurve(const std::vector<double>& Values, const char* Length) {
        TCurveWizard* W = CurveManager()->GetWizardWithName("ManualTime");
        EXPECT_TRUE(W->DataCheck({Length}, &Units, 20000));
        auto C = std::make_unique<TCurve>(Models.get());
        C->SetUnits(&Units);
        C->InitCurve(*W, 1, static_cast<int>(Values.size()), 1, 2, 5, true);
        C->ReplaceSIData(Values);
        return C;
    }
    std::vector<TPoint2> Plotted() {
        TGraphControl& G = *View->GraphControl;
        std::vector<TPoint2> P;
        CollectGraphPoints(*G.GraphObjects[0], G.X, G.Y1, G.Y2, G.Diagram->SizeOfGraph.X, P);
        return P;
    }

    test::TScriptedPromptScope Prompt;
    test::TArchiveStorage Storage;
    test::TSampleUnits Units;
    std::unique_ptr<TModelManager> Models;
    TCurveViewFactory Factory;
    TCurveViewForm* View = nullptr;
};

TEST_F(CurveViewFormTest, HundredPointsOverOneSecondFitTheRoundDivisions) {
    EXPECT_EQ(View->GraphControl->XLabels.GetCaption()->text(), "Time [ms]");
    EXPECT_FALSE(View->FitView->isEnabled());
    std::vector<double> V(100);
    for (int I = 0; I < 100; ++I)
        V[I] = I * 1e-4;
    auto C = NewCurve(V, "1");
    View->SetCurve(C.get());
    TGraphControl& G = *View->GraphControl;
    ASSERT_GT(G.GetDivCountX(), 0);
    // The second on the fewest round divisions that hold it, from 0.
    EXPECT_DOUBLE_EQ(G.X.DivVal, NiceDivisionWidth(1.0 / G.GetDivCountX()));
    EXPECT_EQ(G.X.OfsVal, 0);
    const std::vector<TPoint2> P = Plotted();
    // 100 points (the walk asks once more when the last lies inside)
    ASSERT_GE(P.size(), 100u);
    ASSERT_LE(P.size(), 101u);
    EXPECT_EQ(P.front().X, 0);
    EXPECT_EQ(P[99].X, G.X.ValueToPixel(1.0));
    EXPECT_LE(P[99].X, G.GraphX);
    EXPECT_GT(P[99].X, G.GraphX / 2);
    // Y: 0 .. 0.0099 with room below and above, on round divisions.
    const int Cy = G.GetDivCountY();
    EXPECT_DOUBLE_EQ(G.Y1.DivVal, NiceDivisionWidth(G.Y1.DivVal));
    EXPECT_LT(G.Y1.OfsVal, 0);
    EXPECT_GT(G.Y1.OfsVal + Cy * G.Y1.DivVal, 0.0099);
    EXPECT_EQ(G.Y2.DivVal, G.Y1.DivVal);
    EXPECT_EQ(G.XLabels.GetCaption()->text(), "Time [s]");
    EXPECT_EQ(G.Y1Labels.GetCaption()->text(), "Position [m]");
    EXPECT_EQ(G.Y2Labels.GetCaption()->text(), "Position [m]");
    EXPECT_TRUE(View->FitView->isEnabled());
    // back and edit are not offered in the graph's tool bar
    EXPECT_FALSE(View->BackToListView->isVisible());
    EXPECT_FALSE(View->EditCurveValues->isVisible());
}

TEST_F(CurveViewFormTest, FlatCurvesLieAtMidHeight) {
    struct Case {
        double V;
        double Div;
    };
    for (const Case& K : {Case{0.5, 0.5}, Case{0, 1}, Case{-0.25, 0.25}, Case{3, 1}}) {
        SCOPED_TRACE(K.V);
        auto C = NewCurve(std::vector<double>(10, K.V), "1");
        View->SetCurve(C.get());
        TGraphControl& G = *View->GraphControl;
        const int Cy = G.GetDivCountY();
        EXPECT_DOUBLE_EQ(G.Y1.DivVal, K.Div);
        const std::vector<TPoint2> P = Plotted();
        ASSERT_FALSE(P.empty());
        if (K.V == 0 || std::fabs(K.V) >= 1) {
            EXPECT_EQ(G.Y1.OfsVal, std::trunc(K.V - Cy / 2.0));
        } else {
            // Exactly mid-height for a fraction.
            EXPECT_EQ(P.front().Y * 2, Cy * G.DivPixY);
        }
        View->SetCurve(nullptr);
    }
}

// Labels read round values whatever the curve's range: -2 .. 61 mm over
// 0.5 s gave -2.00, 5.00 ... 61.00 and 41.67, 83.33 ... before.
TEST_F(CurveViewFormTest, LabelsReadRoundValues) {
    struct Case {
        std::vector<double> Values;
        const char* Length;
    };
    const Case Cases[] = {
        {{-0.002, 0.02, 0.061}, "0.5"},
        {{0.437465, 0.449966}, "0.37"},
        {{-3.7, 12.9, 1.1}, "2.75"},
    };
    TGraphControl& G = *View->GraphControl;
    for (const Case& K : Cases) {
        SCOPED_TRACE(K.Length);
        auto C = NewCurve(K.Values, K.Length);
        View->SetCurve(C.get());
        QCoreApplication::processEvents();
        G.UpdateLabels();
        for (const TLabelDescriptor* L : {&G.XLabels, &G.Y1Labels}) {
            const double W = L == &G.XLabels ? G.X.DivVal : G.Y1.DivVal;
            EXPECT_DOUBLE_EQ(W, NiceDivisionWidth(W));
            ASSERT_FALSE(L->GetList().empty());
            for (const QLabel* T : L->GetList()) {
                bool Ok = false;
                const double V = T->text().toDouble(&Ok);
                ASSERT_TRUE(Ok) << T->text().toStdString();
                EXPECT_NEAR(V / W, std::round(V / W), 1e-6) << T->text().toStdString() << " on divisions of " << W;
                // no more decimals than the divisions need
                const qsizetype Dot = T->text().indexOf('.');
                EXPECT_LE(Dot < 0 ? 0 : T->text().size() - Dot - 1, DivisionDecimals(W)) << T->text().toStdString();
            }
        }
        // The whole curve is in view.
        const double Top = G.Y1.OfsVal + G.GetDivCountY() * G.Y1.DivVal;
        for (const double V : K.Values) {
            EXPECT_GT(V, G.Y1.OfsVal);
            EXPECT_LT(V, Top);
        }
        EXPECT_LE(G.X.ValueToPixel(std::atof(K.Length)), G.GraphX);
        View->SetCurve(nullptr);
    }
}

TEST_F(CurveViewFormTest, PanningBeforeTheCurveStartsAtPointZero) {
    auto C = NewCurve({0.001, 0.002, 0.003, 0.004}, "1");
    View->SetCurve(C.get());
    View->GraphControl->DiagramMove(-200, 0);
    EXPECT_LT(View->GraphControl->X.OfsVal, 0);
    const std::vector<TPoint2> P = Plotted();
    ASSERT_FALSE(P.empty());
    EXPECT_EQ(P.front().X, 200);
    // A step is a third of the second; the walk ends past its right edge.
    ASSERT_GE(P.size(), 2u);
    EXPECT_NEAR(P[1].X - P[0].X, 1.0 / 3 / View->GraphControl->X.PixVal, 1);
    EXPECT_GE(P.back().X, View->GraphControl->GraphX);
    // One point: drawn at X 0 rather than dividing by zero.
    auto One = NewCurve({0.001}, "1");
    View->SetCurve(One.get());
    View->GraphControl->DiagramMove(0, 0);
    EXPECT_EQ(Plotted().front().X, 0);
}

// A values window as the manager hands it out, recording what it is asked.
class TRecordingDataView : public TCurveDataView {
public:
    explicit TRecordingDataView(TCurve* C) : FCurve(C) {}
    TCurve* Curve() const override { return FCurve; }
    void SetEditCurve(TCurve* C) override { Edited = C; }
    void ShowModal() override { ++Shown; }
    TCurve* FCurve;
    TCurve* Edited = nullptr;
    int Shown = 0;
};

TEST_F(CurveViewFormTest, EditOpensTheCurvesValuesWindow) {
    auto C = NewCurve({0.001, 0.002}, "1");
    std::vector<std::unique_ptr<TRecordingDataView>> Made;
    CurveManager()->SetCurveDataViewFactory([&](TCurve* X) {
        Made.push_back(std::make_unique<TRecordingDataView>(X));
        return Made.back().get();
    });
    View->SetCurve(C.get());
    View->EditCurveValuesExecute();
    View->EditCurveValuesExecute();
    ASSERT_EQ(Made.size(), 1u);
    EXPECT_EQ(Made[0]->Edited, C.get());
    EXPECT_EQ(Made[0]->Shown, 2);
    CurveManager()->RemoveCurveDataView(Made[0].get());
    CurveManager()->SetCurveDataViewFactory(nullptr);
}

// In the project tree: selecting the curve's node shows it in the window;
// "Back to Listview" selects the list's node again.
TEST_F(CurveViewFormTest, BackToListviewSelectsTheListAgain) {
    Models->Root().SetCaption("Project");
    TModelItem& ListNode = TModelItem::Create(*Models, nullptr);
    ListNode.SetCaption("Curves");
    Models->Root().AddChild(ListNode);
    auto C = NewCurve({0.001, 0.002, 0.003}, "1");
    C->SetName("Lift");
    C->Model().SetCaption("Lift");
    C->Model().SetView(&Factory);
    ListNode.AddChild(C->Model());

    QWidget Area;
    Area.resize(640, 420);
    Area.show();
    TQtViewControl PanelCtl(&Area);
    TTreeView Tree;
    {
        TEntryManager Entries(*Models, Tree);
        TApplicationViewHost Host(&PanelCtl, nullptr, nullptr);
        Entries.OnUpdate = [&] { Host.ShowSelected(Entries); };
        Entries.OnEntryFree = [&](TEntryItem& E) { Host.EntryFreed(E); };
        ASSERT_TRUE(RunUntil([&] { return !Models->Modifying() && !Models->Updating(); }));
        Entries.SetPathStr("Project:\\\\Curves\\Lift");
        ASSERT_TRUE(RunUntil([&] { return Host.CurrentView() != nullptr; }));
        auto* V = dynamic_cast<TCurveViewForm*>(Host.CurrentView());
        ASSERT_NE(V, nullptr);
        EXPECT_EQ(V->GetCurve(), C.get());
        V->BackToListViewExecute();
        EXPECT_EQ(Entries.GetPathStr(), "Project:\\\\Curves");
        EXPECT_FALSE(V->BackTlb->isEnabled());
        ASSERT_TRUE(RunUntil([&] { return Host.CurrentView() == nullptr; }));
    }
    ListNode.RemoveChild(C->Model());
}

TEST_F(CurveViewFormTest, TheProgramsGraphWindowIsMadeWhenFirstAskedFor) {
    static int made = 0;
    static TCurveViewFactory* factory = nullptr;
    factory = &Factory;
    made = 0;
    SetCurveViewFormMaker([] {
        ++made;
        return dynamic_cast<TCurveViewForm*>(&factory->CreateView());
    });
    EXPECT_EQ(made, 0);
    TCurveViewForm* first = CurveViewForm();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, View);
    EXPECT_EQ(CurveViewForm(), first);
    EXPECT_EQ(made, 1);
    // A window set later, or none, replaces it; so does a maker not yet
    // called by a window set after it.
    SetCurveViewForm(View);
    EXPECT_EQ(CurveViewForm(), View);
    SetCurveViewFormMaker([] {
        ++made;
        return static_cast<TCurveViewForm*>(nullptr);
    });
    SetCurveViewForm(nullptr);
    EXPECT_EQ(CurveViewForm(), nullptr);
    EXPECT_EQ(made, 1);
    Factory.ReleaseView(*first);
}

} // namespace
} // namespace vo
