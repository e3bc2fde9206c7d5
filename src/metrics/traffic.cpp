/*
 * Records, on each call, how much the received, sent and event totals grew since the previous
 * call, along with queue length and database state, keeping only the last Minutes points.
 */
#include "traffic.h"

void TrafficHistory::sample(const QDateTime &time, const MetricsSnapshot &m)
{
    const quint64 in = m.received.total();
    const quint64 out = m.sent.total();
    const quint64 events = m.events.total();
    m_points.push_back({ time, in - m_in, out - m_out, events - m_events, m.queueLength, m.databaseUp });
    m_in = in;
    m_out = out;
    m_events = events;
    while (m_points.size() > size_t(Minutes))
        m_points.pop_front();
}
