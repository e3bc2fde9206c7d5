#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <utility>

// Counts per label, with a bound on the labels: past `MaxLabels` distinct ones the rest count as
// "other", so that garbage from the link cannot grow memory. Counting a label seen before costs
// no allocation: it runs for every message on the link.
class LabelledCounter
{
public:
    static constexpr int MaxLabels = 64;

    void add(QStringView label, quint64 n = 1);
    // By label.
    QMap<QString, quint64> values() const;
    quint64 total() const { return m_total; }

private:
    QList<std::pair<QString, quint64>> m_values; // in the order first seen
    quint64 m_total = 0;
};

// A fixed-bucket histogram of durations in seconds, as Prometheus reads it: cumulative counts
// per upper bound, their sum and their count.
class Histogram
{
public:
    static constexpr std::array<double, 10> Bounds { 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.5, 2.5 };

    void observe(double seconds);
    // Observations at or below Bounds[i]; the last entry counts them all (+Inf).
    const std::array<quint64, Bounds.size() + 1> &buckets() const { return m_buckets; }
    double sum() const { return m_sum; }
    quint64 count() const { return m_buckets.back(); }

private:
    std::array<quint64, Bounds.size() + 1> m_buckets {};
    double m_sum = 0;
};

// The label of a message on the link: its tag, the capitals, digits and underscores after "[" up
// to the first other character ("RS2_EV" of "[RS2_EV,...]"); "other" when there are none.
QStringView messageTag(QStringView message);
// The same for a field: its leading capitals, digits and underscores ("OD1"), at most 40.
QStringView fieldLabel(QStringView field);
