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
  MSXML compiles the sheet again at every transform, and every expression costs more to compile the more
  namespaces are in scope: so each template declares only the namespaces its own expressions name, and one
  that declares any makes its elements with xsl:element, which puts no namespace into the output.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:output method="xml" encoding="UTF-8" indent="no" omit-xml-declaration="yes"/>
  <xsl:strip-space elements="*"/>
  <!-- Spaces between the elements of inline markup are part of the text. -->
  <xsl:preserve-space
      xmlns:xhtml="http://www.w3.org/1999/xhtml"
      xmlns:atom="http://www.w3.org/2005/Atom"
      xmlns:atom03="http://purl.org/atom/ns#"
      elements="xhtml:* atom:content atom:summary atom03:content atom03:summary
      description a abbr b big cite code em font i li p q s small span strike strong sub sup td th tt u"/>

  <xsl:template match="/"
    xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
    xmlns:atom="http://www.w3.org/2005/Atom"
    xmlns:atom03="http://purl.org/atom/ns#">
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

  <!-- Whether the feed has an xml:base at all: most have none, and the search for one in scope is costly. -->
  <xsl:variable name="bases" select="boolean(//@xml:base)"/>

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
  <xsl:template name="rss"
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:dcterms="http://purl.org/dc/terms/">
    <xsl:param name="channel"/>
    <xsl:param name="items"/>
    <xsl:variable name="ns" select="namespace-uri($channel)"/>
    <xsl:variable name="own" select="$channel/*[namespace-uri() = $ns]"/>
    <xsl:element name="cachedata" namespace="">
      <xsl:call-template name="base">
        <xsl:with-param name="node" select="$channel"/>
      </xsl:call-template>
      <xsl:element name="title" namespace="">
        <xsl:choose>
          <xsl:when test="normalize-space($own[local-name() = 'title'])">
            <xsl:value-of select="normalize-space($own[local-name() = 'title'])"/>
          </xsl:when>
          <xsl:otherwise><xsl:value-of select="normalize-space($channel/dc:title)"/></xsl:otherwise>
        </xsl:choose>
      </xsl:element>
      <xsl:call-template name="rss-description">
        <xsl:with-param name="node" select="$channel"/>
        <xsl:with-param name="own" select="$own[local-name() = 'description']"/>
      </xsl:call-template>
      <xsl:element name="date" namespace="">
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
      </xsl:element>
      <!-- Items whose elements have no namespace (RSS 0.9x and 2.0) are read by name, a name test being much
           cheaper than a comparison of namespaces; the others by their channel's namespace. -->
      <xsl:choose>
        <xsl:when test="$ns = ''">
          <xsl:for-each select="$items">
            <xsl:call-template name="rss-item">
              <xsl:with-param name="link" select="link[normalize-space()][1]"/>
              <xsl:with-param name="guid" select="guid[not(@isPermaLink = 'false')][1]"/>
              <xsl:with-param name="title" select="normalize-space(title)"/>
              <xsl:with-param name="enclosure" select="enclosure[normalize-space(@url)][1]"/>
              <xsl:with-param name="published" select="pubDate"/>
              <xsl:with-param name="own" select="description"/>
            </xsl:call-template>
          </xsl:for-each>
        </xsl:when>
        <xsl:otherwise>
          <xsl:for-each select="$items">
            <xsl:call-template name="rss-item">
              <xsl:with-param name="mine" select="*[namespace-uri() = $ns]"/>
            </xsl:call-template>
          </xsl:for-each>
        </xsl:otherwise>
      </xsl:choose>
    </xsl:element>
  </xsl:template>

  <!-- One RSS item, the context node. Its own elements come from the caller, or from mine (the item's elements
       of the channel's namespace) when the caller gives only those. -->
  <xsl:template name="rss-item"
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:dcterms="http://purl.org/dc/terms/"
    xmlns:enc="http://purl.oclc.org/net/rss_2.0/enc#"
    xmlns:media="http://search.yahoo.com/mrss/"
    xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
    <xsl:param name="mine"/>
    <xsl:param name="link" select="$mine[local-name() = 'link'][normalize-space()][1]"/>
    <xsl:param name="guid" select="$mine[local-name() = 'guid'][not(@isPermaLink = 'false')][1]"/>
    <xsl:param name="title" select="normalize-space($mine[local-name() = 'title'])"/>
    <xsl:param name="enclosure" select="$mine[local-name() = 'enclosure'][normalize-space(@url)][1]"/>
    <xsl:param name="published" select="$mine[local-name() = 'pubDate']"/>
    <xsl:param name="own" select="$mine[local-name() = 'description']"/>
    <xsl:element name="item" namespace="">
      <xsl:element name="title" namespace="">
        <xsl:choose>
          <xsl:when test="string($title)"><xsl:value-of select="$title"/></xsl:when>
          <xsl:when test="normalize-space(dc:title)"><xsl:value-of select="normalize-space(dc:title)"/></xsl:when>
          <xsl:otherwise>
            <xsl:value-of select="normalize-space((media:title | media:group/media:title)[normalize-space()][1])"/>
          </xsl:otherwise>
        </xsl:choose>
      </xsl:element>
      <xsl:element name="link" namespace="">
        <xsl:choose>
          <xsl:when test="$link">
            <xsl:if test="$bases">
              <xsl:call-template name="base">
                <xsl:with-param name="node" select="$link"/>
              </xsl:call-template>
            </xsl:if>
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
      </xsl:element>
      <xsl:element name="date" namespace="">
        <xsl:choose>
          <xsl:when test="$published">
            <xsl:call-template name="utc-date">
              <xsl:with-param name="text" select="$published"/>
            </xsl:call-template>
          </xsl:when>
          <xsl:otherwise>
            <xsl:call-template name="utc-date">
              <xsl:with-param name="text" select="dc:date | dcterms:issued[not(../dc:date)] |
                  dcterms:created[not(../dc:date | ../dcterms:issued)] |
                  dcterms:date[not(../dc:date | ../dcterms:issued | ../dcterms:created)] |
                  dcterms:modified[not(../dc:date | ../dcterms:issued | ../dcterms:created | ../dcterms:date)]"/>
            </xsl:call-template>
          </xsl:otherwise>
        </xsl:choose>
      </xsl:element>
      <xsl:call-template name="rss-description">
        <xsl:with-param name="node" select="."/>
        <xsl:with-param name="own" select="$own"/>
      </xsl:call-template>
      <xsl:choose>
        <xsl:when test="$enclosure">
          <xsl:for-each select="$enclosure">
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
    </xsl:element>
  </xsl:template>

  <!-- The body of a channel or an item: its description, else the first of the other places feeds use. -->
  <xsl:template name="rss-description">
    <xsl:param name="node"/>
    <xsl:param name="own"/>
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
          <xsl:attribute name="type">html</xsl:attribute>
          <xsl:if test="$bases">
            <xsl:call-template name="base">
              <xsl:with-param name="node" select="$own[1]"/>
            </xsl:call-template>
          </xsl:if>
          <xsl:value-of select="$own[1]"/>
        </xsl:when>
        <xsl:otherwise>
          <xsl:call-template name="other-description">
            <xsl:with-param name="node" select="$node"/>
          </xsl:call-template>
        </xsl:otherwise>
      </xsl:choose>
    </description>
  </xsl:template>

  <!-- The first of the other places feeds put a body, looked at only when the own description is empty. -->
  <xsl:template name="other-description"
    xmlns:content="http://purl.org/rss/1.0/modules/content/"
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd"
    xmlns:itunes2="http://www.itunes.com/DTDs/Podcast-1.0.dtd"
    xmlns:media="http://search.yahoo.com/mrss/"
    xmlns:xhtml="http://www.w3.org/1999/xhtml">
    <xsl:param name="node"/>
    <!-- The XHTML body, or one written without its namespace. -->
    <xsl:variable name="body" select="$node/xhtml:body | $node/body"/>
    <xsl:variable name="media" select="($node/media:description | $node/media:group/media:description)[normalize-space()]"/>
    <xsl:choose>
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
  </xsl:template>

  <!-- The type mark, the base and the text of an element whose content is text or escaped markup. -->
  <xsl:template name="marked">
    <xsl:param name="node"/>
    <xsl:param name="type"/>
    <xsl:attribute name="type"><xsl:value-of select="$type"/></xsl:attribute>
    <xsl:if test="$bases">
      <xsl:call-template name="base">
        <xsl:with-param name="node" select="$node"/>
      </xsl:call-template>
    </xsl:if>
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
  <xsl:template match="*" mode="atom"
    xmlns:atom="http://www.w3.org/2005/Atom"
    xmlns:atom03="http://purl.org/atom/ns#"
    xmlns:media="http://search.yahoo.com/mrss/"
    xmlns:xhtml="http://www.w3.org/1999/xhtml">
    <xsl:element name="cachedata" namespace="">
      <xsl:call-template name="base">
        <xsl:with-param name="node" select="."/>
      </xsl:call-template>
      <xsl:element name="title" namespace="">
        <xsl:call-template name="atom-text">
          <xsl:with-param name="node" select="(atom:title | atom03:title)[1]"/>
        </xsl:call-template>
      </xsl:element>
      <xsl:element name="description" namespace="">
        <xsl:call-template name="atom-text">
          <xsl:with-param name="node" select="(atom:subtitle | atom03:tagline)[1]"/>
        </xsl:call-template>
      </xsl:element>
      <xsl:element name="date" namespace="">
        <xsl:call-template name="feed-date">
          <xsl:with-param name="text" select="(atom:updated | atom03:modified)[1]"/>
        </xsl:call-template>
      </xsl:element>
      <xsl:for-each select="atom:entry | atom03:entry">
        <xsl:variable name="link"
            select="(atom:link | atom03:link)[not(@rel) or normalize-space(@rel) = 'alternate'][normalize-space(@href)][1]"/>
        <xsl:element name="item" namespace="">
          <xsl:element name="title" namespace="">
            <xsl:call-template name="atom-text">
              <xsl:with-param name="node" select="(atom:title | atom03:title)[1]"/>
            </xsl:call-template>
          </xsl:element>
          <xsl:element name="link" namespace="">
            <xsl:if test="$bases">
              <xsl:call-template name="base">
                <xsl:with-param name="node" select="$link"/>
              </xsl:call-template>
            </xsl:if>
            <xsl:value-of select="normalize-space($link/@href)"/>
          </xsl:element>
          <xsl:element name="date" namespace="">
            <xsl:call-template name="utc-date">
              <!-- The date's text as a node, not a tree fragment built per entry. -->
              <xsl:with-param name="text" select="atom:published |
                  atom03:issued[not(../atom:published)] |
                  atom03:created[not(../atom:published | ../atom03:issued)] |
                  atom:updated[not(../atom:published | ../atom03:issued | ../atom03:created)] |
                  atom03:modified[not(../atom:published | ../atom03:issued | ../atom03:created | ../atom:updated)]"/>
            </xsl:call-template>
          </xsl:element>
          <xsl:variable name="body"
              select="(atom:summary[normalize-space() or *] | atom03:summary[normalize-space() or *])[1] |
                      (atom:content | atom03:content)[not(../atom:summary[normalize-space() or *] |
                                                          ../atom03:summary[normalize-space() or *])][1]"/>
          <xsl:variable name="media"
              select="(media:description | media:group/media:description)[normalize-space()]"/>
          <xsl:element name="description" namespace="">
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
          </xsl:element>
          <xsl:for-each
              select="(atom:link | atom03:link)[normalize-space(@rel) = 'enclosure' and normalize-space(@href)][1]">
            <xsl:call-template name="podcast">
              <xsl:with-param name="url" select="@href"/>
              <xsl:with-param name="type" select="@type"/>
              <xsl:with-param name="length" select="@length"/>
            </xsl:call-template>
          </xsl:for-each>
        </xsl:element>
      </xsl:for-each>
    </xsl:element>
  </xsl:template>

  <!-- An Atom text or content element: its type mark, base and content (markup copied for xhtml). -->
  <xsl:template name="atom-text"
    xmlns:atom03="http://purl.org/atom/ns#"
    xmlns:xhtml="http://www.w3.org/1999/xhtml">
    <xsl:param name="node"/>
    <xsl:variable name="type" select="normalize-space($node/@type)"/>
    <xsl:variable name="mode" select="normalize-space($node/@mode)"/>
    <xsl:if test="$bases">
      <xsl:call-template name="base">
        <xsl:with-param name="node" select="$node"/>
      </xsl:call-template>
    </xsl:if>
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
      <xsl:if test="$bases">
        <xsl:call-template name="base">
          <xsl:with-param name="node" select="."/>
        </xsl:call-template>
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

  <!-- An ISO 8601 date ("2006-01-02T15:04:05+09:00", fractions, a missing time, day or month allowed) or an
       RFC 822 date ("Mon, 02 Jan 2006 15:04:05 GMT") in UTC; empty when it cannot be read.
       Every entry passes here, so the date templates compute with select expressions only: a variable with
       content would build a tree fragment per field and entry. "substring($s, 1 div $flag)" is $s when the
       flag holds and '' when not. -->
  <xsl:template name="utc-date">
    <xsl:param name="text"/>
    <xsl:variable name="t" select="normalize-space($text)"/>
    <xsl:choose>
      <xsl:when test="substring($t, 5, 1) = '-' and substring($t, 8, 1) = '-'">
        <xsl:call-template name="iso-date">
          <xsl:with-param name="t" select="$t"/>
        </xsl:call-template>
      </xsl:when>
      <!-- The usual form with a weekday first (no other form has a comma there), read after the weekday. -->
      <xsl:when test="substring($t, 4, 2) = ', ' and not(contains(substring($t, 1, 3), ','))">
        <xsl:call-template name="rfc822-date">
          <xsl:with-param name="t" select="$t"/>
          <xsl:with-param name="f" select="substring($t, 6)"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:when test="$t = ''"/>
      <xsl:when test="string-length($t) = 7 and substring($t, 5, 1) = '-'">
        <xsl:call-template name="iso-date">
          <xsl:with-param name="t" select="concat($t, '-01')"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:when test="string-length($t) = 4 and translate($t, '0123456789', '') = ''">
        <xsl:call-template name="iso-date">
          <xsl:with-param name="t" select="concat($t, '-01-01')"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="rfc822-date">
          <xsl:with-param name="t" select="$t"/>
          <xsl:with-param name="f" select="$t"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The usual forms, "2006-01-02T15:04:05Z" and "2006-01-02T15:04:05+09:00", at once, when the zone keeps
       the date inside its month; anything else through the general reading. -->
  <xsl:template name="iso-date">
    <xsl:param name="t"/>
    <xsl:variable name="zone" select="substring($t, 20)"/>
    <xsl:variable name="zoneDigits" select="concat(substring($zone, 2, 2), substring($zone, 5, 2))"/>
    <xsl:variable name="minutes" select="substring($t, 12, 2) * 60 + substring($t, 15, 2) - (1 - 2 * starts-with($zone, '-')) *
        (concat('0', substring($zoneDigits, 1, 2)) * 60 + concat('0', substring($zoneDigits, 3, 2)))"/>
    <xsl:variable name="shift" select="floor($minutes div 1440)"/>
    <xsl:choose>
      <xsl:when test="translate(substring($t, 1, 19), '0123456789', '##########') = '####-##-##T##:##:##' and
                      ($zone = 'Z' or (translate($zone, '0123456789', '##########') = concat(substring($zone, 1, 1), '##:##') and
                                       (starts-with($zone, '+') or starts-with($zone, '-')) and
                                       substring($zoneDigits, 1, 2) &lt;= 23 and substring($zoneDigits, 3, 2) &lt;= 59)) and
                      substring($t, 1, 4) &gt;= 1000 and substring($t, 6, 2) &gt;= 1 and substring($t, 6, 2) &lt;= 12 and
                      substring($t, 9, 2) &gt;= 1 and substring($t, 9, 2) &lt;= 31 and substring($t, 12, 2) &lt;= 23 and
                      substring($t, 15, 2) &lt;= 59 and substring($t, 18, 2) &lt;= 60 and
                      substring($t, 9, 2) + $shift &gt;= 1 and substring($t, 9, 2) + $shift &lt;= 28">
        <xsl:value-of select="concat(substring($t, 1, 8), format-number(substring($t, 9, 2) + $shift, '00'), 'T',
            format-number(floor(($minutes - $shift * 1440) div 60), '00'), ':',
            format-number(($minutes - $shift * 1440) mod 60, '00'), ':', substring($t, 18, 2), 'Z')"/>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="iso-date-any">
          <xsl:with-param name="t" select="$t"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="iso-date-any">
    <xsl:param name="t"/>
    <xsl:variable name="separator" select="substring($t, 11, 1)"/>
    <xsl:variable name="clock" select="substring($t, 12 div ($separator = 'T' or $separator = 't' or $separator = ' '))"/>
    <xsl:variable name="hasSeconds" select="substring($clock, 6, 1) = ':'"/>
    <xsl:variable name="afterClock" select="substring($clock, 6 + 3 * $hasSeconds)"/>
    <xsl:variable name="utc" select="contains($afterClock, 'Z') or contains($afterClock, 'z')"/>
    <xsl:variable name="plus" select="not($utc) and contains($afterClock, '+')"/>
    <xsl:variable name="minus" select="not($utc or $plus) and contains($afterClock, '-')"/>
    <!-- Whatever stands before the zone is a fraction of a second. -->
    <xsl:variable name="zone" select="concat(substring('Z', 1 div $utc),
        substring(concat('+', substring-after($afterClock, '+')), 1 div $plus),
        substring(concat('-', substring-after($afterClock, '-')), 1 div $minus))"/>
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
          <xsl:with-param name="hh" select="concat(substring($clock, 1, 2), substring('00', 1 div ($clock = '')))"/>
          <xsl:with-param name="mi" select="concat(substring($clock, 4, 2), substring('00', 1 div ($clock = '')))"/>
          <xsl:with-param name="ss" select="concat(substring(substring($clock, 7, 2), 1 div $hasSeconds),
              substring('00', 1 div not($hasSeconds)))"/>
          <xsl:with-param name="zone" select="$zone"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The zone names feeds use, each with its offset; unknown names, the military letters among them, are
       taken as UTC. -->
  <xsl:variable name="zone-names" select="concat('|UT=Z|GMT=Z|UTC=Z|Z=Z|WET=Z',
      '|BST=+01:00|WEST=+01:00|CET=+01:00|MET=+01:00|CEST=+02:00|MEST=+02:00|EET=+02:00|EEST=+03:00|MSK=+03:00',
      '|IST=+05:30|ICT=+07:00|WIB=+07:00|AWST=+08:00|HKT=+08:00|SGT=+08:00|JST=+09:00|KST=+09:00|ACST=+09:30',
      '|AEST=+10:00|ACDT=+10:30|AEDT=+11:00|NZST=+12:00|NZDT=+13:00',
      '|NDT=-02:30|ADT=-03:00|NST=-03:30|AST=-04:00|EDT=-04:00|EST=-05:00|CDT=-05:00|CST=-06:00|MDT=-06:00',
      '|MST=-07:00|PDT=-07:00|PST=-08:00|AKDT=-08:00|AKST=-09:00|HDT=-09:00|HST=-10:00|')"/>

  <!-- The month names as feeds write them, each followed by its number; other spellings take the general
       reading. -->
  <xsl:variable name="month-numbers" select="'|Jan01|Feb02|Mar03|Apr04|May05|Jun06|Jul07|Aug08|Sep09|Oct10|Nov11|Dec12|'"/>

  <!-- The usual form, "Mon, 02 Jan 2006 15:04:05 GMT" or with "+0900", at once; t is the whole text, f the text
       after its weekday (t when it has none). With a zone of no offset the fields are copied as they stand, with
       an offset the clock is moved while the date stays inside its month; anything else through the general
       reading. A variable's value is copied at every use, so few are made and the fields are read where they
       stand. -->
  <xsl:template name="rfc822-date">
    <xsl:param name="t"/>
    <xsl:param name="f"/>
    <xsl:variable name="month" select="substring(substring-after($month-numbers, concat('|', substring($f, 4, 3))), 1, 2)"/>
    <xsl:variable name="zone" select="substring($f, 22)"/>
    <xsl:choose>
      <xsl:when test="$month = '' or substring($f, 8, 1) = '0' or substring($f, 1, 2) &lt; 1 or
                      translate(substring($f, 1, 21), '0123456789', '##########') != concat('## ', substring($f, 4, 3), ' #### ##:##:## ') or
                      substring($f, 13, 2) &gt; 23 or substring($f, 16, 2) &gt; 59 or substring($f, 19, 2) &gt; 60">
        <xsl:call-template name="rfc822-any">
          <xsl:with-param name="t" select="$t"/>
        </xsl:call-template>
      </xsl:when>
      <!-- No offset: every day of the month is read at once (29 February apart). -->
      <xsl:when test="contains('|GMT|UT|UTC|Z|+0000|-0000|', concat('|', $zone, '|')) and
                      (substring($f, 1, 2) &lt;= 28 or substring($f, 1, 2) &lt;= substring('312831303130313130313031', 2 * $month - 1, 2))">
        <xsl:value-of select="concat(substring($f, 8, 4), '-', $month, '-', substring($f, 1, 2), 'T', substring($f, 13, 8), 'Z')"/>
      </xsl:when>
      <xsl:when test="translate($zone, '0123456789-', '##########+') = '+####' and
                      substring($zone, 2, 2) &lt;= 23 and substring($zone, 4, 2) &lt;= 59">
        <xsl:variable name="minutes" select="substring($f, 13, 2) * 60 + substring($f, 16, 2) -
            (1 - 2 * starts-with($zone, '-')) * (substring($zone, 2, 2) * 60 + substring($zone, 4, 2))"/>
        <xsl:variable name="shift" select="floor($minutes div 1440)"/>
        <xsl:variable name="day" select="substring($f, 1, 2) + $shift"/>
        <xsl:variable name="minuteOfDay" select="$minutes - $shift * 1440"/>
        <xsl:choose>
          <xsl:when test="$day &gt;= 1 and $day &lt;= 28">
            <xsl:value-of select="concat(substring($f, 8, 4), '-', $month, '-', floor($day div 10), $day mod 10, 'T',
                floor($minuteOfDay div 600), floor($minuteOfDay div 60) mod 10, ':',
                floor($minuteOfDay mod 60 div 10), $minuteOfDay mod 10, ':', substring($f, 19, 2), 'Z')"/>
          </xsl:when>
          <xsl:otherwise>
            <xsl:call-template name="rfc822-any">
              <xsl:with-param name="t" select="$t"/>
            </xsl:call-template>
          </xsl:otherwise>
        </xsl:choose>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="rfc822-any">
          <xsl:with-param name="t" select="$t"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="rfc822-any">
    <xsl:param name="t"/>
    <!-- The weekday is optional and not checked. -->
    <xsl:variable name="s" select="normalize-space(concat(substring-after($t, ','), substring($t, 1 div not(contains($t, ',')))))"/>
    <xsl:variable name="day" select="substring-before($s, ' ')"/>
    <xsl:variable name="r1" select="substring-after($s, ' ')"/>
    <xsl:variable name="monthName" select="translate(substring(substring-before($r1, ' '), 1, 3),
        'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"/>
    <xsl:variable name="r2" select="substring-after($r1, ' ')"/>
    <xsl:variable name="year" select="substring-before(concat($r2, ' '), ' ')"/>
    <xsl:variable name="r3" select="substring-after($r2, ' ')"/>
    <xsl:variable name="clock" select="substring-before(concat($r3, ' '), ' ')"/>
    <xsl:variable name="months" select="'janfebmaraprmayjunjulaugsepoctnovdec'"/>
    <xsl:variable name="monthIndex" select="string-length(substring-before($months, $monthName))"/>
    <xsl:if test="$monthName != '' and string-length($monthName) = 3 and contains($months, $monthName) and
                  $monthIndex mod 3 = 0 and (string-length($year) = 2 or string-length($year) = 4) and
                  (string-length($day) = 1 or string-length($day) = 2) and
                  ($clock = '' or contains($clock, ':'))">
      <xsl:variable name="century" select="string-length($year) = 2"/>
      <xsl:variable name="minutesAndSeconds" select="substring-after($clock, ':')"/>
      <xsl:variable name="hasSeconds" select="contains($minutesAndSeconds, ':')"/>
      <!-- The first word after the clock: "-0800 (PST)" is -0800. -->
      <xsl:variable name="zoneWord" select="translate(substring-before(concat(substring-after($r3, ' '), ' '), ' '),
          'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')"/>
      <xsl:variable name="offset" select="starts-with($zoneWord, '+') or starts-with($zoneWord, '-')"/>
      <xsl:variable name="named" select="substring-before(substring-after($zone-names, concat('|', $zoneWord, '=')), '|')"/>
      <xsl:call-template name="compose">
        <xsl:with-param name="y" select="concat(substring($year, 1 div not($century)),
            substring(2000 + $year, 1 div ($century and $year &lt; 50)),
            substring(1900 + $year, 1 div ($century and not($year &lt; 50))))"/>
        <xsl:with-param name="m" select="$monthIndex div 3 + 1"/>
        <xsl:with-param name="d" select="$day"/>
        <xsl:with-param name="hh" select="concat(substring-before($clock, ':'), substring('00', 1 div ($clock = '')))"/>
        <xsl:with-param name="mi" select="concat(substring-before($minutesAndSeconds, ':'),
            substring($minutesAndSeconds, 1 div ($clock != '' and not($hasSeconds))), substring('00', 1 div ($clock = '')))"/>
        <xsl:with-param name="ss" select="concat(substring-after($minutesAndSeconds, ':'), substring('00', 1 div not($hasSeconds)))"/>
        <xsl:with-param name="zone" select="concat(substring($zoneWord, 1 div $offset),
            substring($named, 1 div (not($offset) and translate($zoneWord, '|=', '') = $zoneWord)),
            substring('Z', 1 div (not($offset) and (translate($zoneWord, '|=', '') != $zoneWord or $named = ''))))"/>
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
    <xsl:variable name="sign" select="1 - 2 * starts-with($zone, '-')"/>
    <!-- "+09:00", "+0900" or "+09" -->
    <xsl:variable name="zoneDigits" select="translate(substring($zone, 2), ':', '')"/>
    <xsl:variable name="noZone" select="$zone = 'Z' or $zone = ''"/>
    <xsl:variable name="zoneHours" select="concat(substring('0', 1 div $noZone), substring(substring($zoneDigits, 1, 2), 1 div not($noZone)))"/>
    <xsl:variable name="zoneMinutes" select="concat(substring(substring($zoneDigits, 3, 2), 1 div (string-length($zoneDigits) = 4)),
        substring('0', 1 div (string-length($zoneDigits) != 4)))"/>
    <xsl:variable name="fields" select="concat($y, $m, $d, $hh, $mi, $ss, $zoneHours, $zoneMinutes)"/>
    <xsl:if test="$fields != '' and translate($fields, '0123456789', '') = '' and
                  ($noZone or string-length($zoneDigits) = 2 or string-length($zoneDigits) = 4) and
                  $y &gt;= 1000 and $y &lt;= 9999 and $m &gt;= 1 and $m &lt;= 12 and $d &gt;= 1 and $d &lt;= 31 and
                  $hh &lt;= 23 and $mi &lt;= 59 and $ss &lt;= 60 and $zoneHours &lt;= 23 and $zoneMinutes &lt;= 59">
      <!-- The minutes from the day's start in UTC, and the days the zone moves the date (-1, 0 or 1). -->
      <xsl:variable name="minutes" select="$hh * 60 + $mi - $sign * ($zoneHours * 60 + $zoneMinutes)"/>
      <xsl:variable name="shift" select="floor($minutes div 1440)"/>
      <xsl:variable name="minuteOfDay" select="$minutes - $shift * 1440"/>
      <xsl:choose>
        <!-- Inside a month every day exists: only a move across a month's end needs the calendar. -->
        <xsl:when test="$d + $shift &gt;= 1 and $d + $shift &lt;= 28">
          <xsl:value-of select="concat(format-number($y, '0000'), '-', format-number($m, '00'), '-',
                                       format-number($d + $shift, '00'))"/>
        </xsl:when>
        <xsl:otherwise>
          <xsl:variable name="days">
            <xsl:call-template name="days-from-civil">
              <xsl:with-param name="y" select="number($y)"/>
              <xsl:with-param name="m" select="number($m)"/>
              <xsl:with-param name="d" select="number($d)"/>
            </xsl:call-template>
          </xsl:variable>
          <xsl:call-template name="civil-from-days">
            <xsl:with-param name="days" select="$days + $shift"/>
          </xsl:call-template>
        </xsl:otherwise>
      </xsl:choose>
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
