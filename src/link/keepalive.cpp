/*
 * Turns on TCP keep-alive through Qt and, on Linux only, sets the idle time, probe interval and
 * probe count on the socket's descriptor.
 */
#include "keepalive.h"

#include <QAbstractSocket>
#include <QVariant>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

void enableKeepAlive(QAbstractSocket &socket, const KeepAlive &timing)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, QVariant(1));
#ifdef Q_OS_LINUX
    const int fd = int(socket.socketDescriptor());
    // Without a descriptor, the timings are skipped.
    if (fd < 0)
        return;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &timing.idleSeconds, sizeof(int));
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &timing.intervalSeconds, sizeof(int));
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &timing.probes, sizeof(int));
#else
    Q_UNUSED(timing);
#endif
}
