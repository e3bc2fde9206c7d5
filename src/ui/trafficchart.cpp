/*
 * Plots the last hour of a TrafficHistory as five lines on a chart drawn with QPainter. refresh
 * copies every history point into the lists of the lines, finds the largest count, and fixes the
 * count axis and the right end of the time axis. paintEvent then maps those points into a plot
 * rectangle, which is what is left once the legend, axis labels and titles have taken their
 * margins. The four count lines share the left axis, scaled to m_top, while the database line,
 * flagged state, uses a fixed 0..1 axis on the right. refresh must run again whenever the history
 * changes, since paintEvent reads only the cached lists.
 */
#include "trafficchart.h"

#include "metrics/traffic.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr qint64 HourMs = 3600 * 1000;
constexpr int TimeTicks = 5;
constexpr int CountTicks = 5;
} // namespace

// Divides the range into ticks-1 gaps and rounds the raw gap up to the next 1, 2 or 5 times a
// power of ten, never below 1. For top 110 and 5 ticks: raw is 27.5 and power is 10; 10 and 20 are
// too small, so the step is 50.
double niceStep(double top, int ticks)
{
    // Clamping top to at least 1 keeps log10 defined for an empty or all-zero chart, and keeping
    // ticks-1 at least 1 avoids dividing by zero.
    const double raw = std::max(top, 1.0) / std::max(ticks - 1, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : { 1.0, 2.0, 5.0 })
        if (raw <= m * power)
            return std::max(1.0, m * power);
    // Reached when raw exceeds 5 times power: raw 60 with power 10 gives 100.
    return std::max(1.0, 10 * power);
}

TrafficChart::TrafficChart(const TrafficHistory &history, QWidget *parent)
    : QWidget(parent)
    , m_history(history)
{
    setObjectName(u"Verkeer"_s);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    // The colours of the lines as the operators know them.
    m_lines = {
        { u"Berichten in"_s, QColor(0x20, 0x9f, 0xdf), false, {} },
        { u"Berichten uit"_s, QColor(0x99, 0xca, 0x53), false, {} },
        { u"Events"_s, QColor(0xf6, 0xa6, 0x25), false, {} },
        { u"Wachtrij"_s, QColor(0x6d, 0x5f, 0xd5), false, {} },
        { u"Database verbonden"_s, QColor(0xbf, 0x59, 0x3e), true, {} },
    };
    // Fills the lines and axes at once, so the first paint has a scale even before any history
    // exists.
    refresh();
}

QList<QPointF> TrafficChart::points(const QString &name) const
{
    for (const Line &line : m_lines)
        if (line.name == name)
            return line.points;
    return {};
}

void TrafficChart::refresh()
{
    for (Line &line : m_lines)
        line.points.clear();
    // Starting at 1 keeps the count axis from collapsing to zero height when there are no points
    // or only zeros.
    double top = 1;
    for (const TrafficHistory::Point &p : m_history.points()) {
        const double x = double(p.time.toMSecsSinceEpoch());
        // The order of this array must match m_lines (in, out, events, queue, database), because
        // the loop below indexes both with the same i.
        const double values[] = { double(p.in), double(p.out), double(p.events), double(p.queue), p.databaseUp ? 1.0 : 0.0 };
        for (qsizetype i = 0; i < m_lines.size(); ++i)
            m_lines[i].points.append(QPointF(x, values[i]));
        // Only the four counts set the scale; the database state has its own 0..1 axis.
        top = std::max({ top, values[0], values[1], values[2], values[3] });
    }
    // With no history the hour ends now, so the time labels still show the current hour.
    m_end = m_history.points().empty() ? QDateTime::currentMSecsSinceEpoch() : m_history.points().back().time.toMSecsSinceEpoch();
    m_step = niceStep(top * 1.1, CountTicks);
    // Adds ten percent of headroom, then rounds up to a whole step. A peak of 100 gives 110, a
    // step of 50, a top of 150 and the labels 0, 50, 100 and 150. With no data it gives 1.1, a
    // step of 1 and a top of 2.
    m_top = std::ceil(top * 1.1 / m_step) * m_step;
    update();
}

void TrafficChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm = fontMetrics();
    const int lineHeight = fm.height();
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);

    // The legend: a row of coloured squares with names, centred at the bottom.
    int legendWidth = 0;
    for (const Line &line : m_lines)
        legendWidth += lineHeight + 4 + fm.horizontalAdvance(line.name) + 12;
    const int legendTop = height() - lineHeight - 8;
    // The legend is centred, but it never starts closer than 4 px to the left edge when it is
    // wider than the widget.
    int x = std::max(4, (width() - legendWidth) / 2);
    for (const Line &line : m_lines) {
        const QRect square(x, legendTop + lineHeight / 4, lineHeight / 2 + 2, lineHeight / 2 + 2);
        painter.fillRect(square, line.color);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QPoint(x + lineHeight, legendTop + fm.ascent()), line.name);
        x += lineHeight + 4 + fm.horizontalAdvance(line.name) + 12;
    }

    // The plot area, inside the axis labels and titles.
    const QString countLabelWidest = QString::number(qint64(m_top));
    // Leaves room for the rotated left title and the widest count label, which is m_top itself.
    const int left = 8 + boldMetrics.height() + 6 + fm.horizontalAdvance(countLabelWidest) + 6;
    const int right = width() - (8 + boldMetrics.height() + 6 + fm.horizontalAdvance(u"0"_s) + 8);
    const int top = 8 + lineHeight / 2;
    const int bottom = legendTop - 12 - boldMetrics.height() - 4 - lineHeight - 4;
    // When the widget is too small, only the legend is drawn.
    if (right - left < 40 || bottom - top < 40)
        return;
    const QRectF plot(left, top, right - left, bottom - top);
    const qint64 start = m_end - HourMs;
    const auto toX = [&](double ms) { return plot.left() + (ms - double(start)) / double(HourMs) * plot.width(); };
    const auto toY = [&](double value, bool state) {
        // State lines are divided by 1.05 rather than 1, so the value 1 sits just below the top
        // edge of the plot instead of on its border.
        return plot.bottom() - value / (state ? 1.05 : m_top) * plot.height();
    };

    // Grid and labels.
    const QColor grid = palette().color(QPalette::Mid).lighter(150);
    painter.setPen(palette().color(QPalette::Text));
    for (int i = 0; i < TimeTicks; ++i) {
        const double ms = double(start) + double(HourMs) * i / (TimeTicks - 1);
        const double gx = toX(ms);
        painter.setPen(grid);
        painter.drawLine(QPointF(gx, plot.top()), QPointF(gx, plot.bottom()));
        painter.setPen(palette().color(QPalette::Text));
        const QString label = QDateTime::fromMSecsSinceEpoch(qint64(ms)).toString(u"HH:mm"_s);
        painter.drawText(QRectF(gx - 40, plot.bottom() + 4, 80, lineHeight), Qt::AlignHCenter | Qt::AlignTop, label);
    }
    // Half a step of slack lets the last label, at m_top, survive rounding in the repeated
    // additions.
    for (double v = 0; v <= m_top + m_step / 2; v += m_step) {
        const double gy = toY(v, false);
        painter.setPen(grid);
        painter.drawLine(QPointF(plot.left(), gy), QPointF(plot.right(), gy));
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRectF(0, gy - lineHeight / 2.0, plot.left() - 6, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(qint64(v)));
    }
    // Only the two states are labelled on the right axis.
    for (const int v : { 0, 1 })
        painter.drawText(QRectF(plot.right() + 6, toY(v, true) - lineHeight / 2.0, 40, lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::number(v));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(plot);

    // Axis titles: time below, counts on the left, the database on the right, read upwards.
    painter.setFont(bold);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRectF(plot.left(), plot.bottom() + 4 + lineHeight + 4, plot.width(), boldMetrics.height()),
                     Qt::AlignHCenter, u"Laatste uur"_s);
    const auto verticalTitle = [&](double centreX, const QString &text) {
        painter.save();
        painter.translate(centreX, plot.center().y());
        painter.rotate(-90);
        painter.drawText(QRectF(-plot.height() / 2, -boldMetrics.height() / 2.0, plot.height(), boldMetrics.height()),
                         Qt::AlignCenter, text);
        painter.restore();
    };
    verticalTitle(8 + boldMetrics.height() / 2.0, u"Per minuut"_s);
    verticalTitle(width() - 8 - boldMetrics.height() / 2.0, u"Database"_s);
    painter.setFont(font());

    // The lines, clipped to the plot.
    painter.setClipRect(plot.adjusted(-1, -1, 1, 1));
    for (const Line &line : m_lines) {
        if (line.points.isEmpty())
            continue;
        QPainterPath path;
        for (qsizetype i = 0; i < line.points.size(); ++i) {
            const QPointF p(toX(line.points[i].x()), toY(line.points[i].y(), line.state));
            if (i == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        painter.setPen(QPen(line.color, 2));
        painter.drawPath(path);
    }
}
