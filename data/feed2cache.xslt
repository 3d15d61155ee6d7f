<?xml version="1.0" encoding="UTF-8"?>
<!--
  Turns an RSS 2.0 (or 0.9x), RSS 1.0 (RDF) or Atom 1.0 feed into the board's cache document:
    cachedata: title, description, date, then one item per entry with title, link, date, description
    and, for an enclosure, podcast (url, type, length).
  Dates are written in UTC as "YYYY-MM-DDTHH:MM:SSZ", so that their text order is their time order; an
  entry's date that cannot be read is left out (the cache then keeps the feed's order). The feed's own
  date is only compared for equality and keeps its text when it cannot be read.
  A document that is none of these feeds gives no output at all, which the board treats as a failed fetch.
-->
<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
    xmlns:rss="http://purl.org/rss/1.0/"
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:atom="http://www.w3.org/2005/Atom"
    xmlns:enc="http://purl.oclc.org/net/rss_2.0/enc#"
    exclude-result-prefixes="rdf rss dc atom enc">

  <xsl:output method="xml" encoding="UTF-8" indent="no" omit-xml-declaration="yes"/>
  <xsl:strip-space elements="*"/>

  <xsl:template match="/">
    <xsl:choose>
      <xsl:when test="rss/channel">
        <xsl:apply-templates select="rss/channel[1]"/>
      </xsl:when>
      <xsl:when test="rdf:RDF/rss:channel">
        <xsl:apply-templates select="rdf:RDF"/>
      </xsl:when>
      <xsl:when test="atom:feed">
        <xsl:apply-templates select="atom:feed"/>
      </xsl:when>
    </xsl:choose>
  </xsl:template>

  <!-- RSS 2.0 and 0.9x -->
  <xsl:template match="channel">
    <cachedata>
      <title><xsl:value-of select="normalize-space(title)"/></title>
      <description><xsl:value-of select="description"/></description>
      <date>
        <xsl:call-template name="feed-date">
          <xsl:with-param name="text">
            <xsl:choose>
              <xsl:when test="lastBuildDate"><xsl:value-of select="lastBuildDate"/></xsl:when>
              <xsl:when test="pubDate"><xsl:value-of select="pubDate"/></xsl:when>
              <xsl:otherwise><xsl:value-of select="dc:date"/></xsl:otherwise>
            </xsl:choose>
          </xsl:with-param>
        </xsl:call-template>
      </date>
      <xsl:for-each select="item">
        <item>
          <title><xsl:value-of select="normalize-space(title)"/></title>
          <link>
            <xsl:choose>
              <xsl:when test="normalize-space(link)"><xsl:value-of select="normalize-space(link)"/></xsl:when>
              <xsl:when test="guid[not(@isPermaLink = 'false')]">
                <xsl:value-of select="normalize-space(guid)"/>
              </xsl:when>
            </xsl:choose>
          </link>
          <xsl:call-template name="item-date">
            <xsl:with-param name="text">
              <xsl:choose>
                <xsl:when test="pubDate"><xsl:value-of select="pubDate"/></xsl:when>
                <xsl:otherwise><xsl:value-of select="dc:date"/></xsl:otherwise>
              </xsl:choose>
            </xsl:with-param>
          </xsl:call-template>
          <description><xsl:value-of select="description"/></description>
          <xsl:for-each select="enclosure[normalize-space(@url)][1]">
            <xsl:call-template name="podcast">
              <xsl:with-param name="url" select="@url"/>
              <xsl:with-param name="type" select="@type"/>
              <xsl:with-param name="length" select="@length"/>
            </xsl:call-template>
          </xsl:for-each>
        </item>
      </xsl:for-each>
    </cachedata>
  </xsl:template>

  <!-- RSS 1.0: the items are siblings of the channel -->
  <xsl:template match="rdf:RDF">
    <xsl:variable name="channel" select="rss:channel[1]"/>
    <cachedata>
      <title><xsl:value-of select="normalize-space($channel/rss:title)"/></title>
      <description><xsl:value-of select="$channel/rss:description"/></description>
      <date>
        <xsl:call-template name="feed-date">
          <xsl:with-param name="text" select="$channel/dc:date"/>
        </xsl:call-template>
      </date>
      <xsl:for-each select="rss:item">
        <item>
          <title><xsl:value-of select="normalize-space(rss:title)"/></title>
          <link><xsl:value-of select="normalize-space(rss:link)"/></link>
          <xsl:call-template name="item-date">
            <xsl:with-param name="text" select="dc:date"/>
          </xsl:call-template>
          <description><xsl:value-of select="rss:description"/></description>
          <xsl:for-each select="enc:enclosure[normalize-space(@rdf:resource)][1]">
            <xsl:call-template name="podcast">
              <xsl:with-param name="url" select="@rdf:resource"/>
              <xsl:with-param name="type" select="@enc:type"/>
              <xsl:with-param name="length" select="@enc:length"/>
            </xsl:call-template>
          </xsl:for-each>
        </item>
      </xsl:for-each>
    </cachedata>
  </xsl:template>

  <!-- Atom 1.0 -->
  <xsl:template match="atom:feed">
    <cachedata>
      <title><xsl:value-of select="normalize-space(atom:title)"/></title>
      <description><xsl:value-of select="atom:subtitle"/></description>
      <date>
        <xsl:call-template name="feed-date">
          <xsl:with-param name="text" select="atom:updated"/>
        </xsl:call-template>
      </date>
      <xsl:for-each select="atom:entry">
        <item>
          <title><xsl:value-of select="normalize-space(atom:title)"/></title>
          <link>
            <xsl:value-of
                select="normalize-space(atom:link[not(@rel) or normalize-space(@rel) = 'alternate'][1]/@href)"/>
          </link>
          <xsl:call-template name="item-date">
            <xsl:with-param name="text">
              <xsl:choose>
                <xsl:when test="atom:updated"><xsl:value-of select="atom:updated"/></xsl:when>
                <xsl:otherwise><xsl:value-of select="atom:published"/></xsl:otherwise>
              </xsl:choose>
            </xsl:with-param>
          </xsl:call-template>
          <description>
            <xsl:choose>
              <xsl:when test="atom:summary"><xsl:value-of select="atom:summary"/></xsl:when>
              <xsl:otherwise><xsl:value-of select="atom:content"/></xsl:otherwise>
            </xsl:choose>
          </description>
          <xsl:for-each select="atom:link[normalize-space(@rel) = 'enclosure' and normalize-space(@href)][1]">
            <xsl:call-template name="podcast">
              <xsl:with-param name="url" select="@href"/>
              <xsl:with-param name="type" select="@type"/>
              <xsl:with-param name="length" select="@length"/>
            </xsl:call-template>
          </xsl:for-each>
        </item>
      </xsl:for-each>
    </cachedata>
  </xsl:template>

  <xsl:template name="podcast">
    <xsl:param name="url"/>
    <xsl:param name="type"/>
    <xsl:param name="length"/>
    <podcast url="{normalize-space($url)}">
      <xsl:if test="normalize-space($type)">
        <xsl:attribute name="type"><xsl:value-of select="normalize-space($type)"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="normalize-space($length)">
        <xsl:attribute name="length"><xsl:value-of select="normalize-space($length)"/></xsl:attribute>
      </xsl:if>
    </podcast>
  </xsl:template>

  <!-- The feed's date: in UTC when it can be read, else its text as it stands. -->
  <xsl:template name="feed-date">
    <xsl:param name="text"/>
    <xsl:variable name="utc">
      <xsl:call-template name="utc-date">
        <xsl:with-param name="text" select="$text"/>
      </xsl:call-template>
    </xsl:variable>
    <xsl:choose>
      <xsl:when test="string($utc)"><xsl:value-of select="$utc"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="normalize-space($text)"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- An entry's date element, only when the date can be read. -->
  <xsl:template name="item-date">
    <xsl:param name="text"/>
    <xsl:variable name="utc">
      <xsl:call-template name="utc-date">
        <xsl:with-param name="text" select="$text"/>
      </xsl:call-template>
    </xsl:variable>
    <xsl:if test="string($utc)">
      <date><xsl:value-of select="$utc"/></date>
    </xsl:if>
  </xsl:template>

  <!-- An ISO 8601 date ("2006-01-02T15:04:05+09:00", fractions and a missing time allowed) or an RFC 822
       date ("Mon, 02 Jan 2006 15:04:05 GMT") in UTC; empty when it cannot be read. -->
  <xsl:template name="utc-date">
    <xsl:param name="text"/>
    <xsl:variable name="t" select="normalize-space($text)"/>
    <xsl:choose>
      <xsl:when test="$t = ''"/>
      <xsl:when test="substring($t, 5, 1) = '-' and substring($t, 8, 1) = '-'">
        <xsl:call-template name="iso-date">
          <xsl:with-param name="t" select="$t"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="rfc822-date">
          <xsl:with-param name="t" select="$t"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="iso-date">
    <xsl:param name="t"/>
    <xsl:variable name="clock">
      <xsl:if test="substring($t, 11, 1) = 'T' or substring($t, 11, 1) = 't' or substring($t, 11, 1) = ' '">
        <xsl:value-of select="substring($t, 12)"/>
      </xsl:if>
    </xsl:variable>
    <xsl:variable name="hasSeconds" select="substring($clock, 6, 1) = ':'"/>
    <xsl:variable name="afterClock">
      <xsl:choose>
        <xsl:when test="$hasSeconds"><xsl:value-of select="substring($clock, 9)"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="substring($clock, 6)"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <!-- Whatever stands before the zone is a fraction of a second. -->
    <xsl:variable name="zone">
      <xsl:choose>
        <xsl:when test="contains($afterClock, 'Z') or contains($afterClock, 'z')">Z</xsl:when>
        <xsl:when test="contains($afterClock, '+')">
          <xsl:value-of select="concat('+', substring-after($afterClock, '+'))"/>
        </xsl:when>
        <xsl:when test="contains($afterClock, '-')">
          <xsl:value-of select="concat('-', substring-after($afterClock, '-'))"/>
        </xsl:when>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="rest" select="substring($afterClock, 1, string-length($afterClock) - string-length($zone))"/>
    <xsl:choose>
      <!-- Only a fraction may stand between the clock and the zone; a clock must be complete. -->
      <xsl:when test="$rest != '' and (substring($rest, 1, 1) != '.' or translate(substring($rest, 2), '0123456789', '') != '')"/>
      <xsl:when test="$clock = '' and string-length($t) != 10"/>
      <xsl:when test="$clock != '' and substring($clock, 3, 1) != ':'"/>
      <xsl:otherwise>
        <xsl:call-template name="compose">
          <xsl:with-param name="y" select="substring($t, 1, 4)"/>
          <xsl:with-param name="m" select="substring($t, 6, 2)"/>
          <xsl:with-param name="d" select="substring($t, 9, 2)"/>
          <xsl:with-param name="hh">
            <xsl:choose>
              <xsl:when test="$clock != ''"><xsl:value-of select="substring($clock, 1, 2)"/></xsl:when>
              <xsl:otherwise>00</xsl:otherwise>
            </xsl:choose>
          </xsl:with-param>
          <xsl:with-param name="mi">
            <xsl:choose>
              <xsl:when test="$clock != ''"><xsl:value-of select="substring($clock, 4, 2)"/></xsl:when>
              <xsl:otherwise>00</xsl:otherwise>
            </xsl:choose>
          </xsl:with-param>
          <xsl:with-param name="ss">
            <xsl:choose>
              <xsl:when test="$hasSeconds"><xsl:value-of select="substring($clock, 7, 2)"/></xsl:when>
              <xsl:otherwise>00</xsl:otherwise>
            </xsl:choose>
          </xsl:with-param>
          <xsl:with-param name="zone" select="string($zone)"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="rfc822-date">
    <xsl:param name="t"/>
    <!-- The weekday is optional and not checked. -->
    <xsl:variable name="s">
      <xsl:choose>
        <xsl:when test="contains($t, ',')"><xsl:value-of select="normalize-space(substring-after($t, ','))"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="$t"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="day" select="substring-before($s, ' ')"/>
    <xsl:variable name="r1" select="substring-after($s, ' ')"/>
    <xsl:variable name="monthName" select="translate(substring(substring-before($r1, ' '), 1, 3),
        'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"/>
    <xsl:variable name="r2" select="substring-after($r1, ' ')"/>
    <xsl:variable name="year" select="substring-before(concat($r2, ' '), ' ')"/>
    <xsl:variable name="r3" select="substring-after($r2, ' ')"/>
    <xsl:variable name="clock" select="substring-before(concat($r3, ' '), ' ')"/>
    <xsl:variable name="zoneName" select="substring-after($r3, ' ')"/>
    <xsl:variable name="months" select="'janfebmaraprmayjunjulaugsepoctnovdec'"/>
    <xsl:variable name="monthIndex" select="string-length(substring-before($months, $monthName))"/>
    <xsl:variable name="fullYear">
      <xsl:choose>
        <xsl:when test="string-length($year) = 2 and $year &lt; 50"><xsl:value-of select="2000 + $year"/></xsl:when>
        <xsl:when test="string-length($year) = 2"><xsl:value-of select="1900 + $year"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="$year"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="minutesAndSeconds" select="substring-after($clock, ':')"/>
    <xsl:variable name="zone">
      <xsl:choose>
        <xsl:when test="starts-with($zoneName, '+') or starts-with($zoneName, '-')">
          <xsl:value-of select="$zoneName"/>
        </xsl:when>
        <xsl:when test="$zoneName = 'EDT'">-04:00</xsl:when>
        <xsl:when test="$zoneName = 'EST' or $zoneName = 'CDT'">-05:00</xsl:when>
        <xsl:when test="$zoneName = 'CST' or $zoneName = 'MDT'">-06:00</xsl:when>
        <xsl:when test="$zoneName = 'MST' or $zoneName = 'PDT'">-07:00</xsl:when>
        <xsl:when test="$zoneName = 'PST'">-08:00</xsl:when>
        <xsl:when test="$zoneName = 'JST'">+09:00</xsl:when>
        <xsl:otherwise>Z</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:if test="$monthName != '' and string-length($monthName) = 3 and contains($months, $monthName) and
                  $monthIndex mod 3 = 0 and (string-length($year) = 2 or string-length($year) = 4) and
                  (string-length($day) = 1 or string-length($day) = 2) and
                  ($clock = '' or contains($clock, ':'))">
      <xsl:call-template name="compose">
        <xsl:with-param name="y" select="$fullYear"/>
        <xsl:with-param name="m" select="$monthIndex div 3 + 1"/>
        <xsl:with-param name="d" select="$day"/>
        <xsl:with-param name="hh">
          <xsl:choose>
            <xsl:when test="$clock != ''"><xsl:value-of select="substring-before($clock, ':')"/></xsl:when>
            <xsl:otherwise>00</xsl:otherwise>
          </xsl:choose>
        </xsl:with-param>
        <xsl:with-param name="mi">
          <xsl:choose>
            <xsl:when test="contains($minutesAndSeconds, ':')">
              <xsl:value-of select="substring-before($minutesAndSeconds, ':')"/>
            </xsl:when>
            <xsl:when test="$clock != ''"><xsl:value-of select="$minutesAndSeconds"/></xsl:when>
            <xsl:otherwise>00</xsl:otherwise>
          </xsl:choose>
        </xsl:with-param>
        <xsl:with-param name="ss">
          <xsl:choose>
            <xsl:when test="contains($minutesAndSeconds, ':')">
              <xsl:value-of select="substring-after($minutesAndSeconds, ':')"/>
            </xsl:when>
            <xsl:otherwise>00</xsl:otherwise>
          </xsl:choose>
        </xsl:with-param>
        <xsl:with-param name="zone" select="string($zone)"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <!-- Checks the fields (digits only, in range) and writes the moment in UTC; empty when a check fails. -->
  <xsl:template name="compose">
    <xsl:param name="y"/>
    <xsl:param name="m"/>
    <xsl:param name="d"/>
    <xsl:param name="hh"/>
    <xsl:param name="mi"/>
    <xsl:param name="ss"/>
    <xsl:param name="zone"/>
    <xsl:variable name="sign">
      <xsl:choose>
        <xsl:when test="starts-with($zone, '-')">-1</xsl:when>
        <xsl:otherwise>1</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <!-- "+09:00", "+0900" or "+09" -->
    <xsl:variable name="zoneDigits" select="translate(substring($zone, 2), ':', '')"/>
    <xsl:variable name="zoneHours">
      <xsl:choose>
        <xsl:when test="$zone = 'Z' or $zone = ''">0</xsl:when>
        <xsl:otherwise><xsl:value-of select="substring($zoneDigits, 1, 2)"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="zoneMinutes">
      <xsl:choose>
        <xsl:when test="string-length($zoneDigits) = 4"><xsl:value-of select="substring($zoneDigits, 3, 2)"/></xsl:when>
        <xsl:otherwise>0</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="fields" select="concat($y, $m, $d, $hh, $mi, $ss, $zoneHours, $zoneMinutes)"/>
    <xsl:if test="$fields != '' and translate($fields, '0123456789', '') = '' and
                  ($zone = 'Z' or $zone = '' or string-length($zoneDigits) = 2 or string-length($zoneDigits) = 4) and
                  $y &gt;= 1000 and $y &lt;= 9999 and $m &gt;= 1 and $m &lt;= 12 and $d &gt;= 1 and $d &lt;= 31 and
                  $hh &lt;= 23 and $mi &lt;= 59 and $ss &lt;= 60 and $zoneHours &lt;= 23 and $zoneMinutes &lt;= 59">
      <xsl:variable name="days">
        <xsl:call-template name="days-from-civil">
          <xsl:with-param name="y" select="number($y)"/>
          <xsl:with-param name="m" select="number($m)"/>
          <xsl:with-param name="d" select="number($d)"/>
        </xsl:call-template>
      </xsl:variable>
      <xsl:variable name="total"
          select="number($days) * 1440 + $hh * 60 + $mi - $sign * ($zoneHours * 60 + $zoneMinutes)"/>
      <xsl:variable name="utcDays" select="floor($total div 1440)"/>
      <xsl:variable name="minuteOfDay" select="$total - $utcDays * 1440"/>
      <xsl:call-template name="civil-from-days">
        <xsl:with-param name="days" select="$utcDays"/>
      </xsl:call-template>
      <xsl:value-of select="concat('T', format-number(floor($minuteOfDay div 60), '00'), ':',
                                   format-number($minuteOfDay mod 60, '00'), ':', format-number($ss, '00'), 'Z')"/>
    </xsl:if>
  </xsl:template>

  <!-- Days since 1970-01-01 of a date of the proleptic Gregorian calendar. -->
  <xsl:template name="days-from-civil">
    <xsl:param name="y"/>
    <xsl:param name="m"/>
    <xsl:param name="d"/>
    <xsl:variable name="yy" select="$y - number($m &lt;= 2)"/>
    <xsl:variable name="era" select="floor($yy div 400)"/>
    <xsl:variable name="yoe" select="$yy - $era * 400"/>
    <xsl:variable name="doy" select="floor((153 * (($m + 9) mod 12) + 2) div 5) + $d - 1"/>
    <xsl:variable name="doe" select="$yoe * 365 + floor($yoe div 4) - floor($yoe div 100) + $doy"/>
    <xsl:value-of select="$era * 146097 + $doe - 719468"/>
  </xsl:template>

  <!-- "YYYY-MM-DD" of a count of days since 1970-01-01. -->
  <xsl:template name="civil-from-days">
    <xsl:param name="days"/>
    <xsl:variable name="z" select="$days + 719468"/>
    <xsl:variable name="era" select="floor($z div 146097)"/>
    <xsl:variable name="doe" select="$z - $era * 146097"/>
    <xsl:variable name="yoe"
        select="floor(($doe - floor($doe div 1460) + floor($doe div 36524) - floor($doe div 146096)) div 365)"/>
    <xsl:variable name="doy" select="$doe - (365 * $yoe + floor($yoe div 4) - floor($yoe div 100))"/>
    <xsl:variable name="mp" select="floor((5 * $doy + 2) div 153)"/>
    <xsl:variable name="d" select="$doy - floor((153 * $mp + 2) div 5) + 1"/>
    <xsl:variable name="m" select="$mp + 3 - 12 * number($mp &gt;= 10)"/>
    <xsl:variable name="y" select="$yoe + $era * 400 + number($m &lt;= 2)"/>
    <xsl:value-of select="concat(format-number($y, '0000'), '-', format-number($m, '00'), '-', format-number($d, '00'))"/>
  </xsl:template>

</xsl:stylesheet>
