-- 006_tags.sql - the EID tags read at the scales (kestavo --eid): each
-- line of a scale's tags.csv as it stands (tag_reads, followed as the
-- other files are), and the tags of each recorded lot (the view tags, one
-- row per site, scale, ticket and tag).

CREATE TABLE kestavo.tag_reads (
    site text NOT NULL CHECK (site <> ''),
    scale text NOT NULL CHECK (scale <> ''),
    -- The line's number in tags.csv (the header being 1).
    line integer NOT NULL CHECK (line > 1),
    time timestamptz NOT NULL,
    local_time timestamp NOT NULL,
    run integer NOT NULL CHECK (run > 0),
    -- The lot of the run the read belongs to; NULL: of no lot (abandoned
    -- with ALT-R).
    lot integer CHECK (lot > 0),
    -- The lot's ticket once it was recorded; NULL before.
    ticket integer CHECK (ticket IS NULL OR (ticket > 0 AND lot IS NOT NULL)),
    -- ISO 11784: the 3-digit country or manufacturer code, then 12 digits.
    tag text NOT NULL CHECK (tag ~ '^[0-9]{15}$'),
    -- official: 840 (the USA); unofficial: a manufacturer's code or another
    -- country's; test: 999, a test transponder.
    kind text NOT NULL CHECK (kind IN ('official', 'unofficial', 'test')),
    reads integer NOT NULL CHECK (reads > 0),
    -- The tag was also in another lot of the same day at the scale.
    twice boolean NOT NULL,
    -- The line's hash in the journal's chain (NULL: a tags.csv begun before it).
    hash text CHECK (hash ~ '^[0-9a-f]{64}$'),
    arrived timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (site, scale, line)
);

-- A recorded lot's tags: the lines with its ticket, each tag's first time
-- that of its first line in the lot.
CREATE VIEW kestavo.tags WITH (security_invoker = true) AS
SELECT b.site, b.scale, b.ticket, b.tag, min(b.kind) AS kind, max(b.reads) AS reads,
       (SELECT min(f.time) FROM kestavo.tag_reads f
        WHERE f.site = b.site AND f.scale = b.scale AND f.run = b.run AND f.lot = b.lot AND f.tag = b.tag)
           AS first_time,
       max(b.time) AS last_time, bool_or(b.twice) AS twice, min(b.line) AS line
FROM kestavo.tag_reads b
WHERE b.ticket IS NOT NULL
GROUP BY b.site, b.scale, b.ticket, b.tag, b.run, b.lot;

ALTER TABLE kestavo.tag_reads ENABLE ROW LEVEL SECURITY;
CREATE POLICY scale_reads ON kestavo.tag_reads FOR SELECT USING (kestavo.may_read(current_user, site, scale));
CREATE POLICY scale_writes ON kestavo.tag_reads FOR INSERT WITH CHECK (kestavo.may_write(current_user, site, scale));

ALTER TABLE kestavo.positions DROP CONSTRAINT positions_source_check;
ALTER TABLE kestavo.positions ADD CONSTRAINT positions_source_check
    CHECK (source IN ('lots.csv', 'tickets.log', 'zero.csv', 'events.log', 'tags.csv'));
ALTER TABLE kestavo.conflicts DROP CONSTRAINT conflicts_kind_check;
ALTER TABLE kestavo.conflicts ADD CONSTRAINT conflicts_kind_check
    CHECK (kind IN ('lot', 'ticket_event', 'zero_check', 'event', 'tag_read'));

-- The roles that forward lots forward tags too, and those that read lots
-- read the tags.
DO $$
DECLARE
    r record;
BEGIN
    FOR r IN SELECT DISTINCT grantee, privilege_type FROM information_schema.role_table_grants
             WHERE table_schema = 'kestavo' AND table_name = 'lots' AND privilege_type IN ('INSERT', 'SELECT')
               AND grantee <> current_user
    LOOP
        IF r.privilege_type = 'INSERT' THEN
            EXECUTE format('GRANT INSERT ON kestavo.tag_reads TO %I', r.grantee);
        ELSE
            EXECUTE format('GRANT SELECT ON kestavo.tag_reads, kestavo.tags TO %I', r.grantee);
        END IF;
    END LOOP;
END
$$;
