#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>

// Counts per label, with a bound on the labels: given the labels it knows, every other counts as
// "other", so that junk from the link can never push a real label out; without such a list, past
// `MaxLabels` distinct ones the rest count as "other", so that memory stays bounded. Counting a
// label seen before costs no allocation: it runs for every message on the link.
class LabelledCounter
{
public:
    static constexpr int MaxLabels = 64;

    // The labels it keeps apart; empty: the first MaxLabels - 1 seen.
    void setKnown(const QStringList &labels) { m_known = labels; }
    void add(QStringView label, quint64 n = 1);
    // By label.
    QMap<QString, quint64> values() const;
    quint64 total() const { return m_total; }

private:
    QList<std::pair<QString, quint64>> m_values; // in the order first seen
    QStringList m_known;
    quint64 m_total = 0;
};

// A fixed-bucket histogram of durations in seconds, as Prometheus reads it: cumulative counts
// per upper bound, their sum and their count.
class Histogram
{
public:
    // Up to the longest wait there is: the watchdog's 30 s (statements time out after 5 s by default).
    static constexpr std::array<double, 14> Bounds { 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.5, 2.5, 5, 10, 25, 30 };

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
