-- 002_positions.sql - how far each scale's journal has been sent, when each
-- scale last spoke and when each row arrived; conflicts keyed by a hash of
-- the journal's line; and each scale's role kept to its own site and scale.

-- Where each scale's sending has got to in each file of its journal: the
-- byte offset after the last line sent, and the SHA-256 (hex) of that line,
-- so that a sync starting again can tell its journal from another (a
-- folder replaced, a second PC with the same site file) before it reads on
-- from there. Written in the transaction of the rows it follows.
CREATE TABLE kestavo.positions (
    site text NOT NULL CHECK (site <> ''),
    scale text NOT NULL CHECK (scale <> ''),
    source text NOT NULL CHECK (source IN ('lots.csv', 'tickets.log', 'zero.csv')),
    byte_offset bigint NOT NULL CHECK (byte_offset >= 0),
    line_sha256 text NOT NULL,
    sent timestamptz NOT NULL DEFAULT now(),
    -- When the whole file was last compared with what the office holds.
    compared timestamptz,
    PRIMARY KEY (site, scale, source)
);

-- When each scale's sync last reached the database (at each connect, each
-- commit and at least every minute while it waits), by the server's clock.
CREATE TABLE kestavo.contacts (
    site text NOT NULL CHECK (site <> ''),
    scale text NOT NULL CHECK (scale <> ''),
    contact timestamptz NOT NULL DEFAULT now(),
    connected timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (site, scale)
);

-- When each row arrived, by the server's clock (rows already held: when
-- this migration ran).
ALTER TABLE kestavo.lots ADD COLUMN arrived timestamptz NOT NULL DEFAULT now();
ALTER TABLE kestavo.ticket_events ADD COLUMN arrived timestamptz NOT NULL DEFAULT now();
ALTER TABLE kestavo.zero_checks ADD COLUMN arrived timestamptz NOT NULL DEFAULT now();

-- A finding is one per journal line, told by the line's SHA-256 (hex): the
-- line itself is too long for an index key.
ALTER TABLE kestavo.conflicts ADD COLUMN line_sha256 text;
UPDATE kestavo.conflicts SET line_sha256 = encode(sha256(convert_to(journal, 'UTF8')), 'hex');
ALTER TABLE kestavo.conflicts
    ALTER COLUMN line_sha256 SET NOT NULL,
    DROP CONSTRAINT conflicts_pkey,
    ADD PRIMARY KEY (kind, site, scale, key, line_sha256);

-- The site and scale each scale's role sends for. A role named here writes
-- only rows of its own site and scale, and reads only those; a role named
-- nowhere (the office's report) reads every row its grants allow, and
-- writes none. The schema's owner and superusers are not held by this.
CREATE TABLE kestavo.scale_roles (
    role name NOT NULL,
    site text NOT NULL CHECK (site <> ''),
    scale text NOT NULL CHECK (scale <> ''),
    PRIMARY KEY (role, site, scale)
);

-- Asked by the policies with the role of the statement; run as the
-- schema's owner, so no scale's role needs to read kestavo.scale_roles.
CREATE FUNCTION kestavo.may_write(who name, s text, c text) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
    AS $$ SELECT EXISTS (SELECT 1 FROM kestavo.scale_roles WHERE role = who AND site = s AND scale = c) $$;
CREATE FUNCTION kestavo.may_read(who name, s text, c text) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
    AS $$ SELECT NOT EXISTS (SELECT 1 FROM kestavo.scale_roles WHERE role = who)
              OR EXISTS (SELECT 1 FROM kestavo.scale_roles WHERE role = who AND site = s AND scale = c) $$;

ALTER TABLE kestavo.lots ENABLE ROW LEVEL SECURITY;
CREATE POLICY scale_reads ON kestavo.lots FOR SELECT USING (kestavo.may_read(current_user, site, scale));
CREATE POLICY scale_writes ON kestavo.lots FOR INSERT WITH CHECK (kestavo.may_write(current_user, site, scale));

ALTER TABLE kestavo.ticket_events ENABLE ROW LEVEL SECURITY;
CREATE POLICY scale_reads ON kestavo.ticket_events FOR SELECT USING (kestavo.may_read(current_user, site, scale));
CREATE POLICY scale_writes ON kestavo.ticket_events FOR INSERT
    WITH CHECK (kestavo.may_write(current_user, site, scale));

ALTER TABLE kestavo.zero_checks ENABLE ROW LEVEL SECURITY;
CREATE POLICY scale_reads ON kestavo.zero_checks FOR SELECT USING (kestavo.may_read(current_user, site, scale));
CREATE POLICY scale_writes ON kestavo.zero_checks FOR INSERT
    WITH CHECK (kestavo.may_write(current_user, site, scale));

ALTER TABLE kestavo.conflicts ENABLE ROW LEVEL SECURITY;
CREATE POLICY scale_reads ON kestavo.conflicts FOR SELECT USING (kestavo.may_read(current_user, site, scale));
CREATE POLICY scale_writes ON kestavo.conflicts FOR INSERT WITH CHECK (kestavo.may_write(current_user, site, scale));

ALTER TABLE kestavo.positions ENABLE ROW LEVEL SECURITY;
CREATE POLICY scale_reads ON kestavo.positions FOR SELECT USING (kestavo.may_read(current_user, site, scale));
CREATE POLICY scale_writes ON kestavo.positions FOR INSERT WITH CHECK (kestavo.may_write(current_user, site, scale));
CREATE POLICY scale_updates ON kestavo.positions FOR UPDATE
    USING (kestavo.may_write(current_user, site, scale)) WITH CHECK (kestavo.may_write(current_user, site, scale));

ALTER TABLE kestavo.contacts ENABLE ROW LEVEL SECURITY;
CREATE POLICY scale_reads ON kestavo.contacts FOR SELECT USING (kestavo.may_read(current_user, site, scale));
CREATE POLICY scale_writes ON kestavo.contacts FOR INSERT WITH CHECK (kestavo.may_write(current_user, site, scale));
CREATE POLICY scale_updates ON kestavo.contacts FOR UPDATE
    USING (kestavo.may_write(current_user, site, scale)) WITH CHECK (kestavo.may_write(current_user, site, scale));
