#include "trafficchart.h"

#include "metrics/traffic.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

TrafficChart::TrafficChart(const TrafficHistory &history, QWidget *parent)
    // Given its chart here: one set later would leave the view's own default chart behind.
    : QChartView(new QChart, parent)
    , m_history(history)
{
    setObjectName(u"Verkeer"_s);
    setRenderHint(QPainter::Antialiasing);
    QChart *chart = this->chart();
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    m_time = new QDateTimeAxis;
    m_time->setFormat(u"HH:mm"_s);
    m_time->setTitleText(u"Laatste uur"_s);
    m_count = new QValueAxis;
    m_count->setLabelFormat(u"%d"_s);
    m_count->setTitleText(u"Per minuut"_s);
    m_state = new QValueAxis;
    m_state->setRange(0, 1.05);
    m_state->setTickCount(2);
    m_state->setLabelFormat(u"%d"_s);
    m_state->setTitleText(u"Database"_s);
    chart->addAxis(m_time, Qt::AlignBottom);
    chart->addAxis(m_count, Qt::AlignLeft);
    chart->addAxis(m_state, Qt::AlignRight);
    for (const QString &name : { u"Berichten in"_s, u"Berichten uit"_s, u"Events"_s, u"Wachtrij"_s, u"Database verbonden"_s }) {
        auto *s = new QLineSeries;
        s->setName(name);
        chart->addSeries(s);
        s->attachAxis(m_time);
        s->attachAxis(m_series.size() == 4 ? m_state : m_count);
        m_series.append(s);
    }
    refresh();
}

QLineSeries *TrafficChart::series(const QString &name) const
{
    for (QLineSeries *s : m_series)
        if (s->name() == name)
            return s;
    return nullptr;
}

void TrafficChart::refresh()
{
    QList<QList<QPointF>> points(m_series.size());
    double top = 1;
    for (const TrafficHistory::Point &p : m_history.points()) {
        const double x = double(p.time.toMSecsSinceEpoch());
        const double values[] = { double(p.in), double(p.out), double(p.events), double(p.queue), p.databaseUp ? 1.0 : 0.0 };
        for (qsizetype i = 0; i < points.size(); ++i)
            points[i].append(QPointF(x, values[i]));
        top = std::max({ top, values[0], values[1], values[2], values[3] });
    }
    for (qsizetype i = 0; i < points.size(); ++i)
        m_series[i]->replace(points[i]);
    const QDateTime end = m_history.points().empty() ? QDateTime::currentDateTime() : m_history.points().back().time;
    m_time->setRange(end.addSecs(-3600), end);
    m_count->setRange(0, top * 1.1);
    m_count->applyNiceNumbers();
}
