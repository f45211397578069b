/*
 * metrics.h - the server program's metrics endpoint, for Prometheus and for Kubernetes'
 * probes. Where METRICS_PORT names a port, an HTTP server on it answers /metrics (the
 * players, messages and bytes in and out, the script's frame time, memory and uptime, in
 * Prometheus' text format), /healthz (whether the script serves the network) and /readyz
 * (whether it listens and takes players). Where it is not set, nothing happens.
 */
#ifndef GAME_METRICS_H
#define GAME_METRICS_H

/* Before the script runs. */
void metrics_start(void);

/* After the script's run. */
void metrics_finish(void);

#endif
