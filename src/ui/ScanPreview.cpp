/*
 * Draws the scan to scale over the stage and words it in a caption. refresh() takes the plan, the
 * refusals and the row counts from the controller into members, and paintEvent() draws from those,
 * so the picture and the caption agree. Axis positions, wafer, slit and plasma state are read from
 * the controller at paint time instead. Refreshes come from recipe and scan signals and, while the
 * widget is visible, from a half-second clock.
 */
#include "ScanPreview.h"

#include "core/Format.h"
#include "process/PlasmaController.h"
#include "recipe/PlasmaRecipe.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
const QColor StageColour(74, 78, 74);
const QColor SubstrateColour(190, 192, 186);
const QColor BoxColour(21, 96, 130);
// The fourth number is the alpha: rows let the substrate show through, and where two rows overlap
// the colour is laid on twice and shows stronger.
const QColor RowColour(21, 96, 130, 60);
const QColor RowDoneColour(232, 62, 232, 110);
const QColor HeadColour(240, 240, 240);
const QColor PlasmaColour(255, 60, 255);
}

ScanPreview::ScanPreview(PlasmaController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_clock(new QTimer(this))
{
    setObjectName(QStringLiteral("scanPreview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_clock->setInterval(500);
    connect(m_clock, &QTimer::timeout, this, &ScanPreview::refresh);
    whenScanChanges(controller, this, [this] { refresh(); });
    connect(controller, &PlasmaController::scanStarted, this, &ScanPreview::refresh);
    refresh();
}

// Shared with RunPanel, so both follow the same set of signals. The connections are tied to
// receiver and end with it.
void ScanPreview::whenScanChanges(PlasmaController *controller, QObject *receiver, const std::function<void()> &act)
{
    PlasmaRecipe *recipe = controller->recipe();
    // The braces make a single list type, so these signals must all have the same signature; one
    // with other arguments needs a connect of its own.
    for (auto changed : {&PlasmaRecipe::thicknessChanged, &PlasmaRecipe::gapChanged, &PlasmaRecipe::overlapChanged,
                         &PlasmaRecipe::speedChanged, &PlasmaRecipe::xLimitsChanged, &PlasmaRecipe::yLimitsChanged,
                         &PlasmaRecipe::cyclesChanged})
        connect(recipe, changed, receiver, act);
    connect(controller, &PlasmaController::scanBoxChanged, receiver, act);
    // Once the scan is over, the plan has to come from the recipe again instead of from the scan.
    connect(controller, &PlasmaController::scanEnded, receiver, act);
}

void ScanPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The clock stands still while hidden, so the first picture is brought up to date here and not
    // half a second later.
    refresh();
    m_clock->start();
}

void ScanPreview::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_clock->stop();
}

// The later-step fields and m_noRecipe are cleared first, since only the idle branch sets them.
// While a scan runs the plan is the scan's own, so recipe edits made meanwhile do not change the
// drawing.
void ScanPreview::refresh()
{
    PlasmaController *c = m_controller;
    m_scanning = c->scanRunning();
    m_step = c->recipe()->currentStep();
    m_noRecipe = false;
    m_laterStep = 0;
    m_laterRefusal.clear();
    if (m_scanning) {
        // The plan the scan moves by, as its Startup made it.
        m_plan = c->scan()->plan();
        m_refusal.clear();
        m_currentRow = c->scan()->rowUnderWay();
        m_rowsDone = c->scan()->rowsSwept();
    } else {
        m_currentRow = 0;
        m_rowsDone = 0;
        // A plan is asked for only when nothing refuses the step, so a refusal and a plan never
        // stand together. Both can be missing, which caption() words separately.
        const auto refusal = c->scanRefusal(m_step);
        m_plan = refusal ? std::nullopt : c->scanPlan(m_step);
        // remove() edits in place, hence the copy. The lead-in goes because caption() puts its own
        // before it: "Scan not started: X" becomes "Step 2 cannot be scanned: X".
        m_refusal = refusal ? QString(*refusal).remove(QStringLiteral("Scan not started: ")) : QString();
        m_noRecipe = refusal && c->recipe()->filePath().isEmpty();
        // The run goes on to the later steps: the first of them that would stop it is named now.
        if (!refusal) {
            // The search starts after the live step, which has just passed.
            if (const auto later = c->firstRefusal(m_step + 1)) {
                m_laterStep = later->first;
                m_laterRefusal = QString(later->second).remove(QStringLiteral("Scan not started: "));
            }
        }
    }
    update();
}

QString ScanPreview::caption() const
{
    // The plan in one line, or why there is none; and the later step that would stop the run.
    if (m_noRecipe)
        return tr("No recipe open: open one, or enter the scan values");
    // Without a plan the caption ends here, so a later step's refusal is added only below a step
    // that can be scanned.
    if (!m_plan) {
        return m_refusal.isEmpty() ? tr("No scan for step %1").arg(m_step)
                                   : tr("Step %1 cannot be scanned: %2").arg(m_step).arg(m_refusal);
    }
    QString caption = tr("Step %1: %2 rows × %3 mm, %4 mm/s, %5 cycles · Z %6 mm process, %7 mm park")
                          .arg(m_step).arg(m_plan->rows).arg(fixed2(m_plan->rowWidth), fixed2(m_plan->speed)).arg(m_plan->cycles)
                          .arg(fixed2(m_plan->scanZ), fixed2(m_plan->parkZ));
    if (m_laterStep > 0)
        caption += QLatin1Char('\n') + tr("Step %1 cannot be scanned: %2").arg(m_laterStep).arg(m_laterRefusal);
    return caption;
}

// Layers are painted from the bottom up: stage, substrate, caption, rows, box, load mark, head.
// The order matters, as each covers what lies under it.
void ScanPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().window());

    AxesController *axes = m_controller->axes();
    const double xb = axes->xRelativeToBase, yb = axes->yRelativeToBase;
    // The stage's travel, or what there is to draw when its limits are not read yet.
    QRectF world(0, 0, axes->x()->maxPosition(), axes->y()->maxPosition());
    const double wafer = m_controller->waferDiameter();
    // Centred on the base offset: with xb at 100 and a wafer of 150 the circle runs from 25 to
    // 175. With no wafer the rect stays invalid and is left out below.
    QRectF substrate = wafer > 0 ? QRectF(xb - wafer / 2, yb - wafer / 2, wafer, wafer) : QRectF();
    QRectF box;
    if (m_plan)
        box = QRectF(QPointF(m_plan->minX, m_plan->minY), QPointF(m_plan->maxX, m_plan->maxY));
    // The view grows to hold each valid rect, so a box reaching beyond the stage's travel is still
    // seen whole.
    QRectF content = world;
    for (const QRectF &r : {substrate, box})
        if (r.isValid())
            content = content.isValid() ? content.united(r) : r;
    const QPointF load(axes->x()->loadPosition(), axes->y()->loadPosition());
    // With nothing to go by, a 100 by 100 field around the load position is shown.
    if (!content.isValid())
        content = QRectF(load - QPointF(50, 50), QSizeF(100, 100));
    // The margin also keeps the content at least 20 wide and high, so the scale never divides by
    // zero.
    content.adjust(-10, -10, 10, 10);

    const QString caption = this->caption();
    // The caption is measured before the drawing is laid out, because its wrapped height is taken
    // off the drawing's area. The width is held at 10 or more for a very narrow widget.
    const int captionHeight =
        fontMetrics().boundingRect(QRect(0, 0, std::max(width() - 12, 10), height()), Qt::TextWordWrap, caption).height();
    const QRectF text = QRectF(rect()).adjusted(6, 0, -6, -2);
    const QRectF area = QRectF(rect()).adjusted(6, 6, -6, -(captionHeight + 8));
    // One scale for both axes keeps the wafer round. An area of 400 by 200 for content of 200 by
    // 200 offers 2 and 1; the smaller, 1, fits both ways.
    const double scale = std::min(area.width() / content.width(), area.height() / content.height());
    // Machine X to the right, Y up.
    const auto toScreen = [&](double x, double y) {
        return QPointF(area.center().x() + (x - content.center().x()) * scale,
                       area.center().y() - (y - content.center().y()) * scale);
    };
    // Flipping Y swaps top and bottom, so the corners are taken crosswise; normalized() also puts
    // right a rect given with its ends reversed.
    const auto toScreenRect = [&](const QRectF &r) { return QRectF(toScreen(r.left(), r.bottom()), toScreen(r.right(), r.top())).normalized(); };

    if (world.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(StageColour);
        p.drawRect(toScreenRect(world));
    }
    if (substrate.isValid()) {
        p.setBrush(SubstrateColour);
        p.drawEllipse(toScreenRect(substrate));
    } else if (box.isValid()) {
        // Without a wafer the scan box stands in as the substrate.
        p.setBrush(SubstrateColour);
        p.drawRect(toScreenRect(box));
    }

    p.setPen(palette().windowText().color());
    p.drawText(text, Qt::AlignBottom | Qt::AlignLeft | Qt::TextWordWrap, caption);
    if (m_plan) {
        const ScanPlan &plan = *m_plan;
        const double slit = m_controller->head()->slitLength();
        // Each row is the slit's length wide; neighbours overlap.
        for (int r = 1; r <= plan.rows; ++r) {
            const double x = plan.rowX(r);
            // startY and endY may lie either way round, which toScreenRect evens out.
            const QRectF row = toScreenRect(QRectF(QPointF(x - slit / 2, plan.endY), QPointF(x + slit / 2, plan.startY)));
            p.setPen(QPen(BoxColour, 1, Qt::DotLine));
            // With 2 rows done and row 3 under way, rows 1 and 2 get the done colour, row 3 a
            // lighter shade of it and the rest the plain one. With no scan running both counts are
            // 0 and match no row, as r starts at 1.
            p.setBrush(r <= m_rowsDone ? RowDoneColour : (r == m_currentRow ? RowDoneColour.lighter(130) : RowColour));
            p.drawRect(row);
            // The direction of travel: from the start end to the far end, numbered in order.
            const QPointF from = toScreen(x, plan.startY), to = toScreen(x, plan.endY);
            p.setPen(QPen(BoxColour.darker(150), 1.5));
            p.drawLine(from, to);
            const QPointF tip = to;
            // Screen Y grows downward. For travel down the screen dir is -1, which puts the
            // arrowhead's base 7 pixels above its tip; for travel up it lies below.
            const double dir = to.y() > from.y() ? -1 : 1;
            QPainterPath head;
            head.moveTo(tip);
            head.lineTo(tip + QPointF(-4, 7 * dir));
            head.lineTo(tip + QPointF(4, 7 * dir));
            head.closeSubpath();
            p.fillPath(head, BoxColour.darker(150));
            // The number sits just inside the row's start end: from 16 pixels above the start for
            // travel up the screen, from 1.6 below it for travel down.
            p.drawText(QRectF(from.x() - 12, from.y() - 16 * (dir > 0 ? 1 : -0.1), 24, 14), Qt::AlignCenter, QString::number(r));
        }
        p.setPen(QPen(BoxColour, 2));
        p.setBrush(Qt::NoBrush);
        // Drawn after the rows so that their fill does not cover the outline.
        p.drawRect(toScreenRect(box));
    }

    // The load position, where the stage goes home.
    const QPointF l = toScreen(load.x(), load.y());
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(l + QPointF(-6, -6), l + QPointF(6, 6));
    p.drawLine(l + QPointF(-6, 6), l + QPointF(6, -6));
    p.drawText(l + QPointF(8, 4), tr("Load"));

    // The head, where the stage status puts it.
    const double slitLength = std::max(m_controller->head()->slitLength(), 1.0);
    const double slitWidth = std::max(m_controller->head()->slitWidth(), 1.0);
    const double hx = axes->x()->currentPosition(), hy = axes->y()->currentPosition();
    const QRectF headRect = toScreenRect(QRectF(hx - slitLength / 2, hy - slitWidth / 2, slitLength, slitWidth));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(m_controller->plasmaOn() ? PlasmaColour : HeadColour);
    // Two pixels more above and below keep a narrow slit visible at small scales.
    p.drawRect(headRect.adjusted(0, -2, 0, 2));
}
