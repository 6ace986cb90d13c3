-- 005_events.sql - each scale's events.log: what changed how its weights
-- were taken (each start of kestavo with its version, scale and settings,
-- a clock put back, a torn line repaired), counted from the journal's first
-- start and never reset; chained as the other files are.
CREATE TABLE kestavo.events (
    site text NOT NULL CHECK (site <> ''),
    scale text NOT NULL CHECK (scale <> ''),
    serial integer NOT NULL CHECK (serial > 0),
    time timestamptz NOT NULL,
    local_time timestamp NOT NULL,
    event text NOT NULL CHECK (event IN ('start', 'clock-back', 'repaired')),
    detail text NOT NULL DEFAULT '',
    -- The records lots.csv held when the event was written, and the hash of
    -- the last of them (NULL: none, or lots.csv unchained).
    lots integer NOT NULL CHECK (lots >= 0),
    lots_head text CHECK (lots_head ~ '^[0-9a-f]{64}$'),
    hash text CHECK (hash ~ '^[0-9a-f]{64}$'),
    arrived timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (site, scale, serial)
);

ALTER TABLE kestavo.positions DROP CONSTRAINT positions_source_check,
    ADD CONSTRAINT positions_source_check CHECK (source IN ('lots.csv', 'tickets.log', 'zero.csv', 'events.log'));
ALTER TABLE kestavo.conflicts DROP CONSTRAINT conflicts_kind_check,
    ADD CONSTRAINT conflicts_kind_check CHECK (kind IN ('lot', 'ticket_event', 'zero_check', 'event'));

ALTER TABLE kestavo.events ENABLE ROW LEVEL SECURITY;
CREATE POLICY scale_reads ON kestavo.events FOR SELECT USING (kestavo.may_read(current_user, site, scale));
CREATE POLICY scale_writes ON kestavo.events FOR INSERT WITH CHECK (kestavo.may_write(current_user, site, scale));
