#include "counters.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QStringView Other = u"other";

} // namespace

void LabelledCounter::add(QStringView label, quint64 n)
{
    m_total += n;
    const auto find = [this](QStringView name) {
        return std::find_if(m_values.begin(), m_values.end(), [name](const auto &v) { return v.first == name; });
    };
    auto it = find(label);
    // A label first seen: "other" unless it is known, or, without a list, once one place is
    // left, which stays free for "other". A label seen before was let in already.
    if (it == m_values.end() && (m_known.isEmpty() ? m_values.size() >= MaxLabels - 1 : !m_known.contains(label)))
        it = find(label = Other);
    if (it == m_values.end())
        m_values.emplaceBack(label.toString(), n);
    else
        it->second += n;
}

QMap<QString, quint64> LabelledCounter::values() const
{
    QMap<QString, quint64> out;
    for (const auto &[name, count] : m_values)
        out.insert(name, count);
    return out;
}

void Histogram::observe(double seconds)
{
    for (size_t i = 0; i < Bounds.size(); ++i)
        if (seconds <= Bounds[i])
            ++m_buckets[i];
    ++m_buckets.back();
    m_sum += seconds;
}

QStringView fieldLabel(QStringView field)
{
    qsizetype end = 0;
    while (end < field.size() && end < 40) {
        const char16_t c = field[end].unicode();
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'))
            break;
        ++end;
    }
    return end > 0 ? field.left(end) : Other;
}

QStringView messageTag(QStringView message)
{
    const qsizetype start = message.indexOf(u'[');
    return start < 0 ? Other : fieldLabel(message.mid(start + 1));
}
