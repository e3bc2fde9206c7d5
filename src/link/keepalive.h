#pragma once

class QAbstractSocket;

// TCP keep-alive on a host connection: a host that a firewall or a dead machine drops without a
// word is found within about 25 seconds (probes after 10 seconds of silence, every 5 seconds, 3
// unanswered), so that the orders in flight on it go back to the queue.
struct KeepAlive
{
    int idleSeconds = 10;
    int intervalSeconds = 5;
    int probes = 3;
};

// Sets it on a connected socket. The timings are set where the system takes them per socket
// (Linux); elsewhere the system's own timings hold.
void enableKeepAlive(QAbstractSocket &socket, const KeepAlive &timing = {});
