<?xml version="1.0" encoding="UTF-8"?>
<!--
  Turns a feed into the board's cache document: cachedata with title, description, date, then one item per
  entry with title, link, date, description and, for an enclosure, podcast (url, type, length).
  Read: RSS 0.90 to 2.0 with or without a namespace (the userland ones too), RSS 1.0, Atom 0.3 and 1.0.
  The program finishes what this sheet marks and XSLT 1.0 does badly, and removes the marks:
    type on title and description: "text", "html", "xhtml" (the content is the markup itself) or "base64"
      (with the content's media type in mime); the program hands the movie markup, sanitised;
    base on description, link and podcast: the xml:base values in scope, outermost first, one a line; the
      program resolves the links against them and the feed's address, and gives a typeless enclosure its
      type from the file-type list; the feed's date becomes the newest of its date and the items' dates.
  Dates are written in UTC as "YYYY-MM-DDTHH:MM:SSZ", so that their text order is their time order; an entry
  whose date cannot be read gets an empty date. An entry's date is when it was published, not when it was
  last edited, so that an edit does not make it a new headline.
  A document that is none of these feeds gives no output at all, which the board treats as a failed fetch.
-->
<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:dcterms="http://purl.org/dc/terms/"
    xmlns:atom="http://www.w3.org/2005/Atom"
    xmlns:atom03="http://purl.org/atom/ns#"
    xmlns:content="http://purl.org/rss/1.0/modules/content/"
    xmlns:xhtml="http://www.w3.org/1999/xhtml"
    xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd"
    xmlns:itunes2="http://www.itunes.com/DTDs/Podcast-1.0.dtd"
    xmlns:media="http://search.yahoo.com/mrss/"
    xmlns:enc="http://purl.oclc.org/net/rss_2.0/enc#"
    exclude-result-prefixes="rdf dc dcterms atom atom03 content xhtml itunes itunes2 media enc">

  <xsl:output method="xml" encoding="UTF-8" indent="no" omit-xml-declaration="yes"/>
  <xsl:strip-space elements="*"/>
  <!-- Spaces between the elements of inline markup are part of the text. -->
  <xsl:preserve-space elements="xhtml:* atom:content atom:summary atom03:content atom03:summary
      description a abbr b big cite code em font i li p q s small span strike strong sub sup td th tt u"/>

  <xsl:template match="/">
    <xsl:variable name="root" select="*[1]"/>
    <xsl:choose>
      <xsl:when test="local-name($root) = 'rss' and $root/*[local-name() = 'channel']">
        <xsl:variable name="channel" select="$root/*[local-name() = 'channel'][1]"/>
        <xsl:call-template name="rss">
          <xsl:with-param name="channel" select="$channel"/>
          <xsl:with-param name="items"
              select="$channel/*[local-name() = 'item' and namespace-uri() = namespace-uri($channel)]"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:when test="$root/self::rdf:RDF and $root/*[local-name() = 'channel']">
        <!-- RSS 0.90 and 1.0: the items are siblings of the channel -->
        <xsl:variable name="channel" select="$root/*[local-name() = 'channel'][1]"/>
        <xsl:call-template name="rss">
          <xsl:with-param name="channel" select="$channel"/>
          <xsl:with-param name="items"
              select="$root/*[local-name() = 'item' and namespace-uri() = namespace-uri($channel)]"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:when test="$root/self::atom:feed or $root/self::atom03:feed">
        <xsl:apply-templates select="$root" mode="atom"/>
      </xsl:when>
    </xsl:choose>
  </xsl:template>

  <!-- The xml:base values in scope of a node, outermost first. -->
  <xsl:template name="base">
    <xsl:param name="node"/>
    <xsl:if test="$node/ancestor-or-self::*/@xml:base">
      <xsl:attribute name="base">
        <xsl:for-each select="$node/ancestor-or-self::*/@xml:base">
          <xsl:value-of select="normalize-space(.)"/>
          <xsl:text>&#10;</xsl:text>
        </xsl:for-each>
      </xsl:attribute>
    </xsl:if>
  </xsl:template>

  <!-- RSS of every version: the elements of the channel's own namespace, whichever it is. -->
  <xsl:template name="rss">
    <xsl:param name="channel"/>
    <xsl:param name="items"/>
    <xsl:variable name="ns" select="namespace-uri($channel)"/>
    <xsl:variable name="own" select="$channel/*[namespace-uri() = $ns]"/>
    <cachedata>
      <xsl:call-template name="base">
        <xsl:with-param name="node" select="$channel"/>
      </xsl:call-template>
      <title>
        <xsl:choose>
          <xsl:when test="normalize-space($own[local-name() = 'title'])">
            <xsl:value-of select="normalize-space($own[local-name() = 'title'])"/>
          </xsl:when>
          <xsl:otherwise><xsl:value-of select="normalize-space($channel/dc:title)"/></xsl:otherwise>
        </xsl:choose>
      </title>
      <xsl:call-template name="rss-description">
        <xsl:with-param name="node" select="$channel"/>
        <xsl:with-param name="ns" select="$ns"/>
      </xsl:call-template>
      <date>
        <xsl:call-template name="feed-date">
          <xsl:with-param name="text">
            <xsl:choose>
              <xsl:when test="$own[local-name() = 'lastBuildDate']">
                <xsl:value-of select="$own[local-name() = 'lastBuildDate']"/>
              </xsl:when>
              <xsl:when test="$own[local-name() = 'pubDate']">
                <xsl:value-of select="$own[local-name() = 'pubDate']"/>
              </xsl:when>
              <xsl:when test="$channel/dc:date"><xsl:value-of select="$channel/dc:date"/></xsl:when>
              <xsl:when test="$channel/dcterms:issued"><xsl:value-of select="$channel/dcterms:issued"/></xsl:when>
              <xsl:when test="$channel/dcterms:created"><xsl:value-of select="$channel/dcterms:created"/></xsl:when>
              <xsl:otherwise><xsl:value-of select="$channel/dcterms:modified"/></xsl:otherwise>
            </xsl:choose>
          </xsl:with-param>
        </xsl:call-template>
      </date>
      <xsl:for-each select="$items">
        <xsl:variable name="mine" select="*[namespace-uri() = $ns]"/>
        <xsl:variable name="link" select="$mine[local-name() = 'link'][normalize-space()][1]"/>
        <xsl:variable name="guid" select="$mine[local-name() = 'guid'][not(@isPermaLink = 'false')][1]"/>
        <item>
          <title>
            <xsl:choose>
              <xsl:when test="normalize-space($mine[local-name() = 'title'])">
                <xsl:value-of select="normalize-space($mine[local-name() = 'title'])"/>
              </xsl:when>
              <xsl:when test="normalize-space(dc:title)"><xsl:value-of select="normalize-space(dc:title)"/></xsl:when>
              <xsl:otherwise>
                <xsl:value-of select="normalize-space((media:title | media:group/media:title)[normalize-space()][1])"/>
              </xsl:otherwise>
            </xsl:choose>
          </title>
          <link>
            <xsl:choose>
              <xsl:when test="$link">
                <xsl:call-template name="base">
                  <xsl:with-param name="node" select="$link"/>
                </xsl:call-template>
                <xsl:value-of select="normalize-space($link)"/>
              </xsl:when>
              <xsl:when test="normalize-space($guid)">
                <xsl:call-template name="base">
                  <xsl:with-param name="node" select="$guid"/>
                </xsl:call-template>
                <xsl:value-of select="normalize-space($guid)"/>
              </xsl:when>
              <xsl:when test="normalize-space(@rdf:about)">
                <xsl:value-of select="normalize-space(@rdf:about)"/>
              </xsl:when>
            </xsl:choose>
          </link>
          <xsl:call-template name="item-date">
            <xsl:with-param name="text">
              <xsl:choose>
                <xsl:when test="$mine[local-name() = 'pubDate']">
                  <xsl:value-of select="$mine[local-name() = 'pubDate']"/>
                </xsl:when>
                <xsl:when test="dc:date"><xsl:value-of select="dc:date"/></xsl:when>
                <xsl:when test="dcterms:issued"><xsl:value-of select="dcterms:issued"/></xsl:when>
                <xsl:when test="dcterms:created"><xsl:value-of select="dcterms:created"/></xsl:when>
                <xsl:when test="dcterms:date"><xsl:value-of select="dcterms:date"/></xsl:when>
                <xsl:otherwise><xsl:value-of select="dcterms:modified"/></xsl:otherwise>
              </xsl:choose>
            </xsl:with-param>
          </xsl:call-template>
          <xsl:call-template name="rss-description">
            <xsl:with-param name="node" select="."/>
            <xsl:with-param name="ns" select="$ns"/>
          </xsl:call-template>
          <xsl:choose>
            <xsl:when test="$mine[local-name() = 'enclosure'][normalize-space(@url)]">
              <xsl:for-each select="$mine[local-name() = 'enclosure'][normalize-space(@url)][1]">
                <xsl:call-template name="podcast">
                  <xsl:with-param name="url" select="@url"/>
                  <xsl:with-param name="type" select="@type"/>
                  <xsl:with-param name="length" select="@length"/>
                </xsl:call-template>
              </xsl:for-each>
            </xsl:when>
            <xsl:otherwise>
              <xsl:for-each select="enc:enclosure[normalize-space(@rdf:resource)][1]">
                <xsl:call-template name="podcast">
                  <xsl:with-param name="url" select="@rdf:resource"/>
                  <xsl:with-param name="type" select="@enc:type"/>
                  <xsl:with-param name="length" select="@enc:length"/>
                </xsl:call-template>
              </xsl:for-each>
            </xsl:otherwise>
          </xsl:choose>
        </item>
      </xsl:for-each>
    </cachedata>
  </xsl:template>

  <!-- The body of a channel or an item: its description, else the first of the other places feeds use. -->
  <xsl:template name="rss-description">
    <xsl:param name="node"/>
    <xsl:param name="ns"/>
    <xsl:variable name="own" select="$node/*[namespace-uri() = $ns and local-name() = 'description']"/>
    <xsl:variable name="body" select="$node/xhtml:body"/>
    <xsl:variable name="media" select="($node/media:description | $node/media:group/media:description)[normalize-space()]"/>
    <description>
      <xsl:choose>
        <xsl:when test="$own[1]/*">
          <!-- markup written unescaped -->
          <xsl:attribute name="type">xhtml</xsl:attribute>
          <xsl:call-template name="base">
            <xsl:with-param name="node" select="$own[1]"/>
          </xsl:call-template>
          <xsl:copy-of select="$own[1]/node()"/>
        </xsl:when>
        <xsl:when test="normalize-space($own)">
          <xsl:call-template name="marked">
            <xsl:with-param name="node" select="$own[1]"/>
            <xsl:with-param name="type" select="'html'"/>
          </xsl:call-template>
        </xsl:when>
        <xsl:when test="normalize-space($node/dc:description)">
          <xsl:call-template name="marked">
            <xsl:with-param name="node" select="$node/dc:description[1]"/>
            <xsl:with-param name="type" select="'text'"/>
          </xsl:call-template>
        </xsl:when>
        <xsl:when test="normalize-space($node/content:encoded)">
          <xsl:call-template name="marked">
            <xsl:with-param name="node" select="$node/content:encoded[1]"/>
            <xsl:with-param name="type" select="'html'"/>
          </xsl:call-template>
        </xsl:when>
        <xsl:when test="$body">
          <xsl:attribute name="type">xhtml</xsl:attribute>
          <xsl:call-template name="base">
            <xsl:with-param name="node" select="$body[1]"/>
          </xsl:call-template>
          <xsl:copy-of select="$body[1]/node()"/>
        </xsl:when>
        <xsl:when test="normalize-space($node/*[local-name() = 'fullitem'])">
          <xsl:call-template name="marked">
            <xsl:with-param name="node" select="$node/*[local-name() = 'fullitem'][1]"/>
            <xsl:with-param name="type" select="'html'"/>
          </xsl:call-template>
        </xsl:when>
        <xsl:when test="($node/itunes:summary | $node/itunes2:summary)[normalize-space()]">
          <xsl:call-template name="marked">
            <xsl:with-param name="node" select="($node/itunes:summary | $node/itunes2:summary)[normalize-space()][1]"/>
            <xsl:with-param name="type" select="'text'"/>
          </xsl:call-template>
        </xsl:when>
        <xsl:when test="$media">
          <xsl:call-template name="media-description">
            <xsl:with-param name="node" select="$media[1]"/>
          </xsl:call-template>
        </xsl:when>
        <xsl:when test="($node/itunes:subtitle | $node/itunes2:subtitle)[normalize-space()]">
          <xsl:call-template name="marked">
            <xsl:with-param name="node" select="($node/itunes:subtitle | $node/itunes2:subtitle)[normalize-space()][1]"/>
            <xsl:with-param name="type" select="'text'"/>
          </xsl:call-template>
        </xsl:when>
        <xsl:otherwise>
          <xsl:attribute name="type">text</xsl:attribute>
        </xsl:otherwise>
      </xsl:choose>
    </description>
  </xsl:template>

  <!-- The type mark, the base and the text of an element whose content is text or escaped markup. -->
  <xsl:template name="marked">
    <xsl:param name="node"/>
    <xsl:param name="type"/>
    <xsl:attribute name="type"><xsl:value-of select="$type"/></xsl:attribute>
    <xsl:call-template name="base">
      <xsl:with-param name="node" select="$node"/>
    </xsl:call-template>
    <xsl:value-of select="$node"/>
  </xsl:template>

  <!-- A media description: plain text unless it says it is html. -->
  <xsl:template name="media-description">
    <xsl:param name="node"/>
    <xsl:call-template name="marked">
      <xsl:with-param name="node" select="$node"/>
      <xsl:with-param name="type">
        <xsl:choose>
          <xsl:when test="normalize-space($node/@type) = 'html'">html</xsl:when>
          <xsl:otherwise>text</xsl:otherwise>
        </xsl:choose>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>

  <!-- Atom 1.0 and 0.3 -->
  <xsl:template match="*" mode="atom">
    <cachedata>
      <xsl:call-template name="base">
        <xsl:with-param name="node" select="."/>
      </xsl:call-template>
      <title>
        <xsl:call-template name="atom-text">
          <xsl:with-param name="node" select="(atom:title | atom03:title)[1]"/>
        </xsl:call-template>
      </title>
      <description>
        <xsl:call-template name="atom-text">
          <xsl:with-param name="node" select="(atom:subtitle | atom03:tagline)[1]"/>
        </xsl:call-template>
      </description>
      <date>
        <xsl:call-template name="feed-date">
          <xsl:with-param name="text" select="(atom:updated | atom03:modified)[1]"/>
        </xsl:call-template>
      </date>
      <xsl:for-each select="atom:entry | atom03:entry">
        <xsl:variable name="link"
            select="(atom:link | atom03:link)[not(@rel) or normalize-space(@rel) = 'alternate'][normalize-space(@href)][1]"/>
        <item>
          <title>
            <xsl:call-template name="atom-text">
              <xsl:with-param name="node" select="(atom:title | atom03:title)[1]"/>
            </xsl:call-template>
          </title>
          <link>
            <xsl:call-template name="base">
              <xsl:with-param name="node" select="$link"/>
            </xsl:call-template>
            <xsl:value-of select="normalize-space($link/@href)"/>
          </link>
          <xsl:call-template name="item-date">
            <xsl:with-param name="text">
              <xsl:choose>
                <xsl:when test="atom:published"><xsl:value-of select="atom:published"/></xsl:when>
                <xsl:when test="atom03:issued"><xsl:value-of select="atom03:issued"/></xsl:when>
                <xsl:when test="atom03:created"><xsl:value-of select="atom03:created"/></xsl:when>
                <xsl:when test="atom:updated"><xsl:value-of select="atom:updated"/></xsl:when>
                <xsl:otherwise><xsl:value-of select="atom03:modified"/></xsl:otherwise>
              </xsl:choose>
            </xsl:with-param>
          </xsl:call-template>
          <xsl:variable name="body"
              select="(atom:summary[normalize-space() or *] | atom03:summary[normalize-space() or *])[1] |
                      (atom:content | atom03:content)[not(../atom:summary[normalize-space() or *] |
                                                          ../atom03:summary[normalize-space() or *])][1]"/>
          <xsl:variable name="media"
              select="(media:description | media:group/media:description)[normalize-space()]"/>
          <description>
            <xsl:choose>
              <xsl:when test="not($body) and $media">
                <xsl:call-template name="media-description">
                  <xsl:with-param name="node" select="$media[1]"/>
                </xsl:call-template>
              </xsl:when>
              <xsl:otherwise>
                <xsl:call-template name="atom-text">
                  <xsl:with-param name="node" select="$body"/>
                </xsl:call-template>
              </xsl:otherwise>
            </xsl:choose>
          </description>
          <xsl:for-each
              select="(atom:link | atom03:link)[normalize-space(@rel) = 'enclosure' and normalize-space(@href)][1]">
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

  <!-- An Atom text or content element: its type mark, base and content (markup copied for xhtml). -->
  <xsl:template name="atom-text">
    <xsl:param name="node"/>
    <xsl:variable name="type" select="normalize-space($node/@type)"/>
    <xsl:variable name="mode" select="normalize-space($node/@mode)"/>
    <xsl:call-template name="base">
      <xsl:with-param name="node" select="$node"/>
    </xsl:call-template>
    <xsl:choose>
      <xsl:when test="not($node)">
        <xsl:attribute name="type">text</xsl:attribute>
      </xsl:when>
      <xsl:when test="$node/self::atom03:*">
        <!-- 0.3: a mode (xml, escaped, base64) and a media type (text/plain when missing) -->
        <xsl:choose>
          <xsl:when test="$mode = 'base64'">
            <xsl:attribute name="type">base64</xsl:attribute>
            <xsl:attribute name="mime"><xsl:value-of select="$type"/></xsl:attribute>
            <xsl:value-of select="$node"/>
          </xsl:when>
          <xsl:when test="$node/* and $mode != 'escaped'">
            <xsl:attribute name="type">xhtml</xsl:attribute>
            <xsl:choose>
              <xsl:when test="count($node/*) = 1 and $node/xhtml:div">
                <xsl:copy-of select="$node/xhtml:div/node()"/>
              </xsl:when>
              <xsl:otherwise><xsl:copy-of select="$node/node()"/></xsl:otherwise>
            </xsl:choose>
          </xsl:when>
          <xsl:when test="contains($type, 'html')">
            <xsl:attribute name="type">html</xsl:attribute>
            <xsl:value-of select="$node"/>
          </xsl:when>
          <xsl:otherwise>
            <xsl:attribute name="type">text</xsl:attribute>
            <xsl:value-of select="$node"/>
          </xsl:otherwise>
        </xsl:choose>
      </xsl:when>
      <xsl:when test="$type = '' or $type = 'text' or (starts-with($type, 'text/') and not(contains($type, 'html')))">
        <xsl:attribute name="type">text</xsl:attribute>
        <xsl:value-of select="$node"/>
      </xsl:when>
      <xsl:when test="$type = 'html' or starts-with($type, 'text/')">
        <xsl:attribute name="type">html</xsl:attribute>
        <xsl:value-of select="$node"/>
      </xsl:when>
      <xsl:when test="$type = 'xhtml' or contains($type, 'xml')">
        <xsl:attribute name="type">xhtml</xsl:attribute>
        <xsl:choose>
          <xsl:when test="$node/xhtml:div"><xsl:copy-of select="$node/xhtml:div[1]/node()"/></xsl:when>
          <xsl:otherwise><xsl:copy-of select="$node/node()"/></xsl:otherwise>
        </xsl:choose>
      </xsl:when>
      <xsl:otherwise>
        <xsl:attribute name="type">base64</xsl:attribute>
        <xsl:attribute name="mime"><xsl:value-of select="$type"/></xsl:attribute>
        <xsl:value-of select="$node"/>
      </xsl:otherwise>
    </xsl:choose>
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
      <xsl:call-template name="base">
        <xsl:with-param name="node" select="."/>
      </xsl:call-template>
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

  <!-- An entry's date element, empty when the date cannot be read. -->
  <xsl:template name="item-date">
    <xsl:param name="text"/>
    <date>
      <xsl:call-template name="utc-date">
        <xsl:with-param name="text" select="$text"/>
      </xsl:call-template>
    </date>
  </xsl:template>

  <!-- An ISO 8601 date ("2006-01-02T15:04:05+09:00", fractions, a missing time, day or month allowed) or an
       RFC 822 date ("Mon, 02 Jan 2006 15:04:05 GMT") in UTC; empty when it cannot be read. -->
  <xsl:template name="utc-date">
    <xsl:param name="text"/>
    <xsl:variable name="t" select="normalize-space($text)"/>
    <xsl:choose>
      <xsl:when test="$t = ''"/>
      <xsl:when test="string-length($t) = 4 and translate($t, '0123456789', '') = ''">
        <xsl:call-template name="iso-date">
          <xsl:with-param name="t" select="concat($t, '-01-01')"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:when test="string-length($t) = 7 and substring($t, 5, 1) = '-'">
        <xsl:call-template name="iso-date">
          <xsl:with-param name="t" select="concat($t, '-01')"/>
        </xsl:call-template>
      </xsl:when>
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
    <!-- The first word after the clock: "-0800 (PST)" is -0800. -->
    <xsl:variable name="zoneWord" select="translate(substring-before(concat($zoneName, ' '), ' '),
        'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')"/>
    <xsl:variable name="zone">
      <xsl:choose>
        <xsl:when test="starts-with($zoneWord, '+') or starts-with($zoneWord, '-')">
          <xsl:value-of select="$zoneWord"/>
        </xsl:when>
        <xsl:when test="$zoneWord = 'UT' or $zoneWord = 'GMT' or $zoneWord = 'UTC' or $zoneWord = 'Z' or $zoneWord = 'WET'">Z</xsl:when>
        <xsl:when test="$zoneWord = 'BST' or $zoneWord = 'WEST' or $zoneWord = 'CET' or $zoneWord = 'MET'">+01:00</xsl:when>
        <xsl:when test="$zoneWord = 'CEST' or $zoneWord = 'MEST' or $zoneWord = 'EET'">+02:00</xsl:when>
        <xsl:when test="$zoneWord = 'EEST' or $zoneWord = 'MSK'">+03:00</xsl:when>
        <xsl:when test="$zoneWord = 'IST'">+05:30</xsl:when>
        <xsl:when test="$zoneWord = 'ICT' or $zoneWord = 'WIB'">+07:00</xsl:when>
        <xsl:when test="$zoneWord = 'AWST' or $zoneWord = 'HKT' or $zoneWord = 'SGT'">+08:00</xsl:when>
        <xsl:when test="$zoneWord = 'JST' or $zoneWord = 'KST'">+09:00</xsl:when>
        <xsl:when test="$zoneWord = 'ACST'">+09:30</xsl:when>
        <xsl:when test="$zoneWord = 'AEST'">+10:00</xsl:when>
        <xsl:when test="$zoneWord = 'ACDT'">+10:30</xsl:when>
        <xsl:when test="$zoneWord = 'AEDT'">+11:00</xsl:when>
        <xsl:when test="$zoneWord = 'NZST'">+12:00</xsl:when>
        <xsl:when test="$zoneWord = 'NZDT'">+13:00</xsl:when>
        <xsl:when test="$zoneWord = 'NDT'">-02:30</xsl:when>
        <xsl:when test="$zoneWord = 'ADT'">-03:00</xsl:when>
        <xsl:when test="$zoneWord = 'NST'">-03:30</xsl:when>
        <xsl:when test="$zoneWord = 'AST' or $zoneWord = 'EDT'">-04:00</xsl:when>
        <xsl:when test="$zoneWord = 'EST' or $zoneWord = 'CDT'">-05:00</xsl:when>
        <xsl:when test="$zoneWord = 'CST' or $zoneWord = 'MDT'">-06:00</xsl:when>
        <xsl:when test="$zoneWord = 'MST' or $zoneWord = 'PDT'">-07:00</xsl:when>
        <xsl:when test="$zoneWord = 'PST' or $zoneWord = 'AKDT'">-08:00</xsl:when>
        <xsl:when test="$zoneWord = 'AKST' or $zoneWord = 'HDT'">-09:00</xsl:when>
        <xsl:when test="$zoneWord = 'HST'">-10:00</xsl:when>
        <!-- Unknown names, the military letters among them, are taken as UTC. -->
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
