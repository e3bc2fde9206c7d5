#pragma once

#include "db/lease.h"

#include <QObject>
#include <QTimer>

#include <optional>

class Clock;

class Database;
class Log;

// Two gateways on one dispatch database with the same pair name: at most one of them acts,
// the holder of the pair's lease in that database. The other stands by, keeps its connection
// and checks every second whether the lease has expired. Without a pair name the gateway acts
// alone, as it always did.
class StandbyPair : public QObject
{
    Q_OBJECT
public:
    // In the order of MetricsSnapshot::Role.
    enum class Role { Alone, Standby, Active };

    // The active member stops acting this long before its lease can pass to the other, as its
    // own monotonic clock counts from the moment it sent the renewal that holds.
    static constexpr qint64 MarginMs = 2000;
    // After a hand-over this member does not take the lease back for so long, so that the
    // other takes it; when there is no other, it does.
    static constexpr qint64 HandOverPauseMs = 5000;
    static constexpr int RoundMs = 1000;
    // In a pair no statement waits longer, whatever its setting: the active member may send
    // nothing that could still wait when its lease runs out, and two waits this long still fit
    // between a renewal and its deadline.
    static constexpr int MaxStatementSeconds = 4;

    StandbyPair(Database &database, Log &log, const Clock &clock, QObject *parent = nullptr);

    // At start and whenever the settings may have changed: forms, leaves or renames the pair.
    // `me` names this gateway for people (its machine and process); in the lease it goes after
    // a random token of this start, which alone says whose the lease is.
    void apply(const QString &pair, const QString &me);
    // The round of every second; tests call it directly.
    void tick();
    // The active member hands the role over: it lets the lease go and stands by. False when it
    // is not the active member.
    bool handOver();
    // At shutdown: an active member lets the lease go, so that the other takes over at once;
    // no later round takes it again and nothing more commits.
    void leave();
    // Before every commit of a unit of work: the condition under which this gateway holds the
    // lease (see Database::setCommitGuard); empty when it is not in a pair. Throws when it
    // may not commit: it stands by.
    QString commitGuard() const;
    // Before every write to the host: whether this gateway may write. An active member past its
    // deadline (paused longer than its lease, say) writes nothing and stands by at once.
    bool mayWrite();

    Role role() const { return m_role; }
    bool acting() const { return m_role != Role::Standby; }
    QString pairName() const { return m_lease ? m_lease->pair() : QString(); }
    const QString &holder() const { return m_holder; }
    qint64 takeovers() const { return m_takeovers; }
    // The role in a few words, for the status line and the window: empty when alone.
    QString describe() const;

signals:
    void roleChanged(StandbyPair::Role role);

private:
    void setRole(Role role, const QString &why);
    void becomeStandby(const QString &why);
    // An active member whose deadline has come stands by.
    void stopWhenDue();
    // Lets the lease go, when this gateway holds it.
    void release();

    Database &m_database;
    Log &m_log;
    std::optional<Lease> m_lease;
    QString m_missing; // the pair whose table was found missing: not tried again until renamed
    bool m_everRead = false; // a round of this pair has read the lease
    bool m_ownRound = false;
    bool m_left = false; // the shutdown left the pair
    Role m_role = Role::Alone;
    QString m_holder;
    QString m_token; // 128 random bits, made at each start
    qint64 m_takeovers = 0;
    const Clock &m_clock;
    qint64 m_actUntil = 0;   // on the monotonic clock
    qint64 m_mayTakeAt = 0;  // on the monotonic clock
    qint64 m_nextRoundWarning = 0; // on the monotonic clock: a failing round is logged once a minute
    QTimer m_rounds;
    QTimer m_deadline;
};
