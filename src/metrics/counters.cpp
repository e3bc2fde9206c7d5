#include "counters.h"

using namespace Qt::Literals::StringLiterals;

void LabelledCounter::add(const QString &label, quint64 n)
{
    m_total += n;
    auto it = m_values.find(label);
    if (it == m_values.end()) {
        if (m_values.size() >= MaxLabels - 1 && label != u"other"_s)
            it = m_values.insert(u"other"_s, m_values.value(u"other"_s));
        else
            it = m_values.insert(label, 0);
    }
    *it += n;
}

void Histogram::observe(double seconds)
{
    for (size_t i = 0; i < Bounds.size(); ++i)
        if (seconds <= Bounds[i])
            ++m_buckets[i];
    ++m_buckets.back();
    m_sum += seconds;
}

QString messageTag(const QString &message)
{
    qsizetype start = message.indexOf(u'[');
    if (start < 0)
        return u"other"_s;
    ++start;
    qsizetype end = start;
    while (end < message.size() && end - start < 40) {
        const char16_t c = message[end].unicode();
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'))
            break;
        ++end;
    }
    return end > start ? message.mid(start, end - start) : u"other"_s;
}
