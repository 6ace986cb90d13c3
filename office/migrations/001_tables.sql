-- 001_tables.sql - the first version of the kestavo schema: the lots, the
-- tickets' events and the zero checks forwarded by kestavo-sync, each keyed
-- by the scale that made it, and the conflicts it found.
--
-- kestavo-sync --init applies the migrations after the last one recorded in
-- kestavo.schema_version, each in the transaction that records it. The sync
-- role only inserts and selects: nothing here is ever updated or deleted by
-- the program, so a row says what the scale's journal said when it came.

-- One row per lot whose figures became final at a scale (a line of that
-- scale's lots.csv).
CREATE TABLE kestavo.lots (
    site text NOT NULL CHECK (site <> ''),
    scale text NOT NULL CHECK (scale <> ''),
    ticket integer NOT NULL CHECK (ticket > 0),
    time timestamptz NOT NULL,
    -- The clock at the scale, as the journal wrote it (its day and time).
    local_time timestamp NOT NULL,
    run integer NOT NULL CHECK (run > 0),
    lot integer NOT NULL CHECK (lot > 0),
    head numeric NOT NULL CHECK (head > 0),
    calves numeric NOT NULL CHECK (calves >= 0),
    calf_weight numeric NOT NULL CHECK (calf_weight >= 0),
    weight_before_shrinkage numeric NOT NULL CHECK (weight_before_shrinkage >= 0),
    shrinkage_rate numeric NOT NULL CHECK (shrinkage_rate >= 0 AND shrinkage_rate < 100),
    shrinkage_taken boolean NOT NULL,
    weight integer NOT NULL CHECK (weight >= 0),
    average integer NOT NULL CHECK (average >= 0),
    weigher text NOT NULL DEFAULT '',
    -- Each scale weight of the lot, in order, and whether it came from the
    -- indicator (NULL where the journal does not say).
    draft_weights numeric[] NOT NULL CHECK (0 <= ALL (draft_weights)),
    draft_from_indicator boolean[]
        CHECK (cardinality(draft_from_indicator) = cardinality(draft_weights)),
    PRIMARY KEY (site, scale, ticket)
);

-- The tickets' events as the scale's tickets.log has them: void (detail: the
-- reason) and reprint asked for, sending (a print handed to the printer) and
-- printed (taken by it; job: the print job), detail original, reprint or void.
CREATE TABLE kestavo.ticket_events (
    site text NOT NULL CHECK (site <> ''),
    scale text NOT NULL CHECK (scale <> ''),
    ticket integer NOT NULL CHECK (ticket > 0),
    serial integer NOT NULL CHECK (serial > 0),
    time timestamptz NOT NULL,
    local_time timestamp NOT NULL,
    event text NOT NULL CHECK (event IN ('void', 'reprint', 'sending', 'printed')),
    detail text NOT NULL DEFAULT '',
    job text NOT NULL DEFAULT '',
    PRIMARY KEY (site, scale, ticket, serial)
);
CREATE UNIQUE INDEX ticket_events_serial ON kestavo.ticket_events (site, scale, serial);

-- The good zero checks of each scale (its zero.csv).
CREATE TABLE kestavo.zero_checks (
    site text NOT NULL CHECK (site <> ''),
    scale text NOT NULL CHECK (scale <> ''),
    serial integer NOT NULL CHECK (serial > 0),
    time timestamptz NOT NULL,
    local_time timestamp NOT NULL,
    weight numeric NOT NULL,
    unit text NOT NULL CHECK (unit IN ('lb', 'kg')),
    PRIMARY KEY (site, scale, serial)
);

-- A record of a journal that the database could not take as it stands: its
-- key already held with another content (database: that row, as JSON), or
-- refused by a constraint (database: NULL, reason: the server's message).
-- The same finding is recorded once however often it is found again.
CREATE TABLE kestavo.conflicts (
    kind text NOT NULL CHECK (kind IN ('lot', 'ticket_event', 'zero_check')),
    site text NOT NULL,
    scale text NOT NULL,
    key text NOT NULL,
    journal text NOT NULL,
    database text,
    reason text NOT NULL,
    found timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (kind, site, scale, key, journal)
);
